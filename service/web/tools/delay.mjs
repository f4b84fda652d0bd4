// The live delay a listener gets: how many seconds pass between the booth making a moment of
// sound and a listener's browser playing it. A real broadcast arrives in real time (one
// 6.016 s segment every 6.016 s, as the booth sends them); Chromium plays the listener page.
// The sound at offset x of segment n was made at (upload time of n) - 6.016 s + x, since the
// booth sends a segment the moment its last frame is encoded; the delay is the wall clock
// minus that. Usage: node tools/delay.mjs [SECONDS=120]
import { openBrowser, startFeeder, startService, waitFor } from '../tests/support.mjs';

const seconds = Number(process.argv[2] || 120);
const SEGMENT = 6.016;
const service = await startService(['--quiet']);
const browser = await openBrowser();
try {
  const feeder = await startFeeder(service, { title: 'Delay', prefill: 3 });
  const page = await browser.context.newPage();
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'));
  const pressed = Date.now();
  await page.click('#play');
  await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 0), 60000);
  console.log(`sound ${((Date.now() - pressed) / 1000).toFixed(1)} s after pressing Play`);

  const samples = [];
  const stalls = { count: 0 };
  await page.evaluate(() => {
    window.__stalls = 0;
    document.getElementById('audio').addEventListener('waiting', () => { window.__stalls += 1; });
  });
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    await page.waitForTimeout(5000);
    const at = await page.evaluate(() => {
      const hls = window.lumenhall.player.hls;
      const audio = document.getElementById('audio');
      const details = hls && hls.levels[hls.currentLevel >= 0 ? hls.currentLevel : 0].details;
      const t = audio.currentTime;
      const frag = details && details.fragments.find((f) => f.start <= t && t < f.start + f.duration);
      return { now: Date.now(), t, sn: frag ? frag.sn : -1, offset: frag ? t - frag.start : 0, latency: hls ? hls.latency : NaN };
    });
    const upload = feeder.uploads().find((u) => u.seq === at.sn);
    if (!upload || at.sn < 3) continue; // the first three went up at once, not in real time
    const made = upload.uploadedAt - SEGMENT * 1000 + at.offset * 1000;
    samples.push({ delay: (at.now - made) / 1000, behindEdge: at.latency });
  }
  stalls.count = await page.evaluate(() => window.__stalls);
  await feeder.stop();
  const delays = samples.map((s) => s.delay).sort((a, b) => a - b);
  const edge = samples.map((s) => s.behindEdge).filter(Number.isFinite);
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  console.log(`samples ${delays.length} over ${seconds} s of listening, stalls after starting: ${stalls.count}`);
  console.log(`booth-to-listener delay: mean ${mean(delays).toFixed(1)} s, least ${delays[0].toFixed(1)} s, most ${delays[delays.length - 1].toFixed(1)} s`);
  console.log(`behind the newest audio on the service (hls.js latency): mean ${mean(edge).toFixed(1)} s`);
} finally {
  await browser.close();
  await service.stop();
}
