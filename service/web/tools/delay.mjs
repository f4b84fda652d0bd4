// The live delay a listener gets: how many seconds pass between the booth making a moment of
// sound and a listener's browser playing it, and how often the sound stalls. A real broadcast
// arrives in real time (one 6.016 s segment every 6.016 s, as the booth sends them); Chromium
// plays the listener page. With --outage S the booth loses its connection for S seconds in
// the middle and then catches up as a booth does: the segments it made meanwhile go up at
// once, then one every 6.016 s again.
//
// When a moment was made: the booth sends a segment the moment its last frame is encoded, so a
// segment sent in real time ended at its upload time; one sent in a catch-up (the first ones,
// and those made during the outage) ended 6.016 s per segment before the next one sent in real
// time. The sound at offset x of a segment was made at (its end) - 6.016 s + x; the delay is
// the wall clock minus that.
//
// Usage: node tools/delay.mjs [--seconds 300] [--outage 40] [--project DIR] [--label TEXT] [--trace]
//   --trace        a line every 10 s: the delay, hls.js's latency and target, the playback rate
//   --project DIR  a folder holding the service package to serve the pages from (a copy whose
//                  pages are another version; bench/listener_delay.sh makes it)
import { openBrowser, startFeeder, startService, waitFor } from '../tests/support.mjs';

const options = { seconds: 120, outage: 0, project: undefined, label: 'the pages of this checkout', trace: false };
const args = process.argv.slice(2);
if (/^[0-9.]+$/.test(args[0] || '')) options.seconds = Number(args.shift()); // the older form: SECONDS
while (args.length) {
  const name = args.shift();
  if (name === '--trace') { options.trace = true; continue; }
  const value = args.shift();
  if (name === '--seconds') options.seconds = Number(value);
  else if (name === '--outage') options.outage = Number(value);
  else if (name === '--project') options.project = value;
  else if (name === '--label') options.label = value;
  else throw new Error(`unknown option ${name}`);
}
const { seconds, outage } = options;
const SEGMENT = 6.016;
const PREFILL = 3;

// End times (ms) of every segment sent: real-time ones at upload, caught-up ones counted back.
function segmentEnds(uploads) {
  const sorted = [...uploads].sort((a, b) => a.seq - b.seq);
  const ends = new Map();
  let next = null; // the next segment sent in real time
  for (let i = sorted.length - 1; i >= 0; i -= 1) {
    const u = sorted[i];
    if (u.realTime) next = u;
    if (next) ends.set(u.seq, next.uploadedAt - (next.seq - u.seq) * SEGMENT * 1000);
  }
  return ends;
}

const service = await startService(['--quiet'], { project: options.project });
const browser = await openBrowser();
const feeders = [];
try {
  feeders.push(await startFeeder(service, { title: 'Delay', prefill: PREFILL, seconds: seconds + outage + 120 }));
  const session = feeders[0].session;
  const page = await browser.context.newPage();
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'));
  const pressed = Date.now();
  await page.click('#play');
  await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 0), 60000);
  const startup = (Date.now() - pressed) / 1000;
  await page.evaluate(() => {
    const audio = document.getElementById('audio');
    window.__stalls = { count: 0, ms: 0, since: 0 };
    audio.addEventListener('waiting', () => {
      const s = window.__stalls;
      if (!s.since) { s.count += 1; s.since = performance.now(); }
    });
    audio.addEventListener('playing', () => {
      const s = window.__stalls;
      if (s.since) { s.ms += performance.now() - s.since; s.since = 0; }
    });
  });

  const samples = [];
  const startedAt = Date.now();
  const end = startedAt + seconds * 1000;
  const outageAt = outage > 0 ? startedAt + (seconds * 1000) / 2 - (outage * 1000) / 2 : Infinity;
  let outageEnd = Infinity;
  // A feeder's uploads after its first FROM (sent at once) are sent in real time.
  const realTime = (feeder, from) => feeder.uploads().map((u, i) => ({ ...u, realTime: i >= from }));
  let uploads = () => realTime(feeders[0], PREFILL);
  while (Date.now() < end) {
    await page.waitForTimeout(2000);
    if (Date.now() >= outageAt && feeders.length === 1) {
      // The booth's connection goes: it sends nothing for OUTAGE seconds, then catches up.
      await feeders[0].kill();
      const before = feeders[0].uploads();
      const lost = Date.now();
      await new Promise((resolve) => setTimeout(resolve, outage * 1000));
      const made = Math.max(1, Math.floor((Date.now() - before[before.length - 1].uploadedAt) / (SEGMENT * 1000)));
      feeders.push(await startFeeder(service, { session, firstSeq: before.length, prefill: made,
        seconds: seconds + 120 }));
      outageEnd = Date.now();
      console.log(`outage: ${((outageEnd - lost) / 1000).toFixed(1)} s without uploads, then ${made} segments at once`);
      uploads = () => [...realTime(feeders[0], PREFILL), ...realTime(feeders[1], made)];
      continue;
    }
    const at = await page.evaluate(() => {
      const hls = window.lumenhall.player.hls;
      const audio = document.getElementById('audio');
      const details = hls && hls.levels[hls.currentLevel >= 0 ? hls.currentLevel : 0].details;
      const t = audio.currentTime;
      const frag = details && details.fragments.find((f) => f.start <= t && t < f.start + f.duration);
      return { now: Date.now(), t, sn: frag ? frag.sn : -1, offset: frag ? t - frag.start : 0,
        latency: hls ? hls.latency : NaN, target: hls ? hls.targetLatency : NaN, rate: audio.playbackRate,
        playing: !audio.paused && audio.readyState >= 3 };
    });
    const segEnd = segmentEnds(uploads()).get(at.sn);
    if (segEnd === undefined || !at.playing) continue;
    const made = segEnd - SEGMENT * 1000 + at.offset * 1000;
    const phase = at.now < outageAt ? 'before' : (at.now < outageEnd ? 'during' : 'after');
    samples.push({ delay: (at.now - made) / 1000, behindEdge: at.latency, phase, at: (at.now - startedAt) / 1000 });
    if (options.trace && samples.length % 5 === 1) {
      console.log(`  ${samples[samples.length - 1].at.toFixed(0)} s: delay ${((at.now - made) / 1000).toFixed(1)} s, `
        + `hls.js latency ${at.latency.toFixed(1)} s, target ${at.target.toFixed(1)} s, rate ${at.rate}`);
    }
  }
  const stalls = await page.evaluate(() => {
    const s = window.__stalls;
    return { count: s.count, ms: s.ms + (s.since ? performance.now() - s.since : 0) };
  });
  for (const feeder of feeders) await feeder.stop();

  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const describe = (list) => {
    if (!list.length) return 'no samples';
    const d = list.map((s) => s.delay).sort((a, b) => a - b);
    return `mean ${mean(d).toFixed(1)} s, least ${d[0].toFixed(1)} s, most ${d[d.length - 1].toFixed(1)} s (${d.length} samples)`;
  };
  console.log(`== ${options.label}: ${seconds} s of listening${outage ? `, a ${outage} s outage in the middle` : ''}`);
  console.log(`sound ${startup.toFixed(1)} s after pressing Play`);
  console.log(`stalls after starting: ${stalls.count}, ${(stalls.ms / 1000).toFixed(1)} s without sound in all`);
  console.log(`booth-to-listener delay, whole run: ${describe(samples)}`);
  if (outage) {
    const after = samples.filter((s) => s.phase === 'after');
    const last = after.filter((s) => s.at >= seconds - 60);
    console.log(`  before the outage: ${describe(samples.filter((s) => s.phase === 'before'))}`);
    console.log(`  after it: ${describe(after)}`);
    console.log(`  in the last minute: ${describe(last)}`);
  }
  const edge = samples.map((s) => s.behindEdge).filter(Number.isFinite);
  if (edge.length) console.log(`behind the newest audio on the service (hls.js latency): mean ${mean(edge).toFixed(1)} s`);
} finally {
  for (const feeder of feeders) await feeder.stop().catch(() => {});
  await browser.close();
  await service.stop();
}
