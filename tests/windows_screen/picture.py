"""What a part of a screen picture shows, for the Windows screen tests' pixel checks. Reads one
binary PPM (ImageMagick's `convert PICTURE -crop ... ppm:-`) from standard input.
  picture.py share RRGGBB       the share of pixels of that colour (each channel within 2), 0 ... 1
  picture.py rows RRGGBB        the bands of at least 40 lines where more than a third of each
                                line is that colour (the fill of the earlier services' rows), and
                                for each the width of the bright text in its title line, 3 to 27
                                pixels below the band's top: "TOP HEIGHT TEXT_WIDTH" a line
"""
import sys


def read_ppm(data):
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def near(pixels, i, colour):
    return all(abs(pixels[i + c] - colour[c]) <= 2 for c in range(3))


def main():
    what, hexcolour = sys.argv[1], sys.argv[2]
    colour = bytes.fromhex(hexcolour)
    width, height, pixels = read_ppm(sys.stdin.buffer.read())
    if what == "share":
        same = sum(near(pixels, i, colour) for i in range(0, width * height * 3, 3))
        print(f"{same / max(1, width * height):.4f}")
        return
    filled = [sum(near(pixels, (y * width + x) * 3, colour) for x in range(width)) for y in range(height)]
    bright = sum(colour) + 150
    y = 0
    while y < height:
        if filled[y] * 3 <= width:
            y += 1
            continue
        top = y
        while y < height and filled[y] * 3 > width:
            y += 1
        if y - top < 40:
            continue
        xs = [x for line in range(top + 3, min(top + 27, height)) for x in range(width)
              if sum(pixels[(line * width + x) * 3:(line * width + x) * 3 + 3]) > bright]
        print(top, y - top, max(xs) - min(xs) + 1 if xs else 0)


main()
