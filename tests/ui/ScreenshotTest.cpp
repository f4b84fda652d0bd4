// The screenshot action as users start it: the program in its own process under the test's X
// server writes a PNG of its window's content and quits.
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// Each test gets its own fixture, so every test starts with a fresh home folder that environment()
// and log() both point into.
class Screenshot : public ::testing::Test
{
protected:
    // The three XDG homes all point inside home. The child's config, state and data then stay in
    // this test's folder, and its logs land under state, where log() looks for them.
    std::map<std::string, std::string> environment() const
    {
        return { { "XDG_CONFIG_HOME", (home / "config").getFullPathName().toStdString() },
                 { "XDG_STATE_HOME", (home / "state").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", (home / "data").getFullPathName().toStdString() } };
    }

    /** Every log the runs of this test wrote, one after another. */
    juce::String log() const
    {
        juce::String all;
        // The search recurses under state for every booth-*.log file and joins their texts in the
        // order findChildFiles returns them. A failure message therefore shows everything the
        // child runs of this test logged.
        for (const auto& f : (home / "state").findChildFiles (juce::File::findFiles, true, "booth-*.log"))
            all << f.loadFileAsString();
        return all;
    }

    TempFolder home;
};

TEST_F (Screenshot, WritesThePictureAtTheContentSizeAndExits)
{
    struct Case
    {
        int width, height;
    };
    // There are two content sizes, one moderate and one much larger, so the saved picture is
    // checked to follow --size rather than some fixed window size.
    for (const auto& c : { Case{ 1100, 680 }, Case{ 2480, 1560 } })
    {
        const auto shot = home / ("shot-" + juce::String (c.width) + ".png");
        // Filling the target with text first means a stale file cannot pass. If the program did
        // not overwrite it, loadFrom would fail on the text and the ASSERT below would stop the
        // case.
        shot.replaceWithText ("an older picture");
        const auto size = juce::String (c.width) + "x" + juce::String (c.height);
        // The child runs with a 60000 ms limit and a 1200 ms shot delay, and it must exit with 0
        // after writing the picture.
        EXPECT_EQ (runBooth ({ "--audio-system", "virtual", "--size", size, "--shot-delay", "1200", "--screenshot",
                               shot.getFullPathName() },
                             environment(), 60000),
                   0)
            << size;
        const auto picture = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (picture.isValid()) << size;
        EXPECT_EQ (picture.getWidth(), c.width);
        EXPECT_EQ (picture.getHeight(), c.height);
        // The window's background, not an empty picture: the corner is the screen's dark ground.
        const auto corner = picture.getPixelAt (2, c.height - 2);
        // The bottom-left pixel, two pixels in from each edge, must be fully opaque and dark,
        // below 0.15 brightness. A transparent or blank image fails here.
        EXPECT_EQ (corner.getAlpha(), 255) << size;
        EXPECT_LT (corner.getBrightness(), 0.15f) << size;
        // The log must name the exact path that was written, not just any save.
        EXPECT_TRUE (log().contains ("Screenshot: saved " + shot.getFullPathName())) << log();
    }
}

TEST_F (Screenshot, AShotDelayOfZeroWaitsThreeAndAHalfSeconds)
{
    const auto shot = home / "late.png";
    const auto begin = juce::Time::getMillisecondCounter();
    EXPECT_EQ (runBooth ({ "--audio-system", "virtual", "--shot-delay", "0", "--screenshot", shot.getFullPathName() },
                         environment(), 60000),
               0);
    // getMillisecondCounter is unsigned, so the elapsed time is unsigned too, which is why the
    // bounds are written 3500u and 20000u. The time covers the whole child run, startup included,
    // so only the lower bound tests the delay itself.
    const auto took = juce::Time::getMillisecondCounter() - begin;
    EXPECT_TRUE (shot.existsAsFile());
    EXPECT_GE (took, 3500u);
    EXPECT_LT (took, 20000u);
}

TEST_F (Screenshot, AMissingOrUnwritablePathIsLoggedAndFails)
{
    const auto notAFolder = home / "plain-file";
    // A plain file stands where a folder is expected, so a path beneath it cannot be written.
    notAFolder.replaceWithText ("x");
    struct Case
    {
        juce::StringArray arguments;
        const char* logged;
    };
    // The first case gives --screenshot with nothing after it. The second gives a path whose
    // parent is a file.
    const Case cases[] = {
        { { "--screenshot" }, "Screenshot: no file was given" },
        { { "--shot-delay", "300", "--screenshot", notAFolder.getChildFile ("shot.png").getFullPathName() },
          "Screenshot: could not write" },
    };
    for (const auto& c : cases)
    {
        (home / "state").deleteRecursively();
        auto arguments = c.arguments;
        // Inserting at index 0 twice, in reverse order, puts "--audio-system virtual" in front of
        // each case's own arguments.
        arguments.insert (0, "virtual");
        arguments.insert (0, "--audio-system");
        const auto code = runBooth (arguments, environment(), 60000);
        EXPECT_NE (code, 0) << arguments.joinIntoString (" ");
        // The test reads -1 as a timeout. This check tells a hang apart from a proper failing
        // exit.
        EXPECT_NE (code, -1) << "timed out: " << arguments.joinIntoString (" ");
        EXPECT_TRUE (log().contains (c.logged)) << log();
    }
}
} // namespace
