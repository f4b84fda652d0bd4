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
// Several listeners (--joiners N) press Play at random moments over the first --join-within
// seconds, so each joins at its own point between two segments' arrivals; each one's delay is
// taken once it has listened for --settle seconds, and the spread between them is the point:
// every listener should hear the booth equally late, whenever they joined.
//
// Usage: node tools/delay.mjs [--seconds 300] [--outage 40] [--joiners 6] [--join-within 40]
//                             [--settle 60] [--project DIR] [--label TEXT] [--trace]
//   --seconds      how long the first listener listens (the others join later and stop with it)
//   --trace        a line every 10 s per listener: the delay, hls.js's latency, the playback rate
//   --project DIR  a folder holding the service package to serve the pages from (a copy whose
//                  pages are another version; bench/listener_delay.sh makes it)
import { openBrowser, segmentEnds, startFeeder, startService, waitFor, whereInBroadcast } from '../tests/support.mjs';

const options = { seconds: 120, outage: 0, joiners: 1, joinWithin: 40, settle: 60, project: undefined,
  label: 'the pages of this checkout', trace: false };
const args = process.argv.slice(2);
if (/^[0-9.]+$/.test(args[0] || '')) options.seconds = Number(args.shift()); // the older form: SECONDS
while (args.length) {
  const name = args.shift();
  if (name === '--trace') { options.trace = true; continue; }
  const value = args.shift();
  if (name === '--seconds') options.seconds = Number(value);
  else if (name === '--outage') options.outage = Number(value);
  else if (name === '--joiners') options.joiners = Number(value);
  else if (name === '--join-within') options.joinWithin = Number(value);
  else if (name === '--settle') options.settle = Number(value);
  else if (name === '--project') options.project = value;
  else if (name === '--label') options.label = value;
  else throw new Error(`unknown option ${name}`);
}
const { seconds, outage } = options;
const SEGMENT = 6.016;
const PREFILL = 3;

const service = await startService(['--quiet'], { project: options.project });
const browser = await openBrowser();
const feeders = [];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const median = (xs) => {
  const d = [...xs].sort((a, b) => a - b);
  return d.length % 2 ? d[(d.length - 1) / 2] : (d[d.length / 2 - 1] + d[d.length / 2]) / 2;
};
const describe = (list) => {
  if (!list.length) return 'no samples';
  const d = list.map((s) => s.delay).sort((a, b) => a - b);
  return `mean ${mean(d).toFixed(1)} s, least ${d[0].toFixed(1)} s, most ${d[d.length - 1].toFixed(1)} s (${d.length} samples)`;
};

// One listener: opens the page, presses Play, and from then on can be asked where it is.
async function join(number) {
  const page = await browser.context.newPage();
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'));
  const pressed = Date.now();
  await page.click('#play');
  await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 0), 60000);
  const listener = { number, page, pressed, playingAt: Date.now(), startup: (Date.now() - pressed) / 1000, samples: [] };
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
  return listener;
}

try {
  feeders.push(await startFeeder(service, { title: 'Delay', prefill: PREFILL, seconds: seconds + outage + options.joinWithin + 120 }));
  const session = feeders[0].session;
  // A feeder's uploads after its first FROM (sent at once) are sent in real time.
  const realTime = (feeder, from) => feeder.uploads().map((u, i) => ({ ...u, realTime: i >= from }));
  let uploads = () => realTime(feeders[0], PREFILL);

  const listeners = [await join(1)];
  const startedAt = listeners[0].playingAt;
  const end = startedAt + seconds * 1000;
  // The others press Play at random moments (sorted), so they meet the segments' arrivals at
  // every phase.
  const joinTimes = Array.from({ length: options.joiners - 1 },
    () => startedAt + Math.random() * options.joinWithin * 1000).sort((a, b) => a - b);
  const outageAt = outage > 0 ? startedAt + (seconds * 1000) / 2 - (outage * 1000) / 2 : Infinity;
  let outageEnd = Infinity;
  let nextSample = Date.now();
  while (Date.now() < end) {
    if (joinTimes.length && Date.now() >= joinTimes[0]) {
      joinTimes.shift();
      listeners.push(await join(listeners.length + 1));
      continue;
    }
    if (Date.now() >= outageAt && feeders.length === 1) {
      // The booth's connection goes: it sends nothing for OUTAGE seconds, then catches up.
      await feeders[0].kill();
      const before = feeders[0].uploads();
      const lost = Date.now();
      while (Date.now() - lost < outage * 1000) await sample(Math.min(2000, lost + outage * 1000 - Date.now()));
      const made = Math.max(1, Math.floor((Date.now() - before[before.length - 1].uploadedAt) / (SEGMENT * 1000)));
      feeders.push(await startFeeder(service, { session, firstSeq: before.length, prefill: made,
        seconds: seconds + 120 }));
      outageEnd = Date.now();
      console.log(`outage: ${((outageEnd - lost) / 1000).toFixed(1)} s without uploads, then ${made} segments at once`);
      uploads = () => [...realTime(feeders[0], PREFILL), ...realTime(feeders[1], made)];
      continue;
    }
    const next = Math.min(nextSample, joinTimes.length ? joinTimes[0] : Infinity);
    await sample(Math.max(0, next - Date.now()));
  }

  // Waits WAIT ms, then (every 2 s) asks every listener where it is.
  async function sample(wait) {
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (Date.now() < nextSample) return;
    nextSample = Date.now() + 2000;
    const ends = segmentEnds(uploads());
    for (const l of listeners) {
      const at = await whereInBroadcast(l.page);
      const segEnd = ends.get(at.sn);
      if (segEnd === undefined || !at.playing) continue;
      const made = segEnd - SEGMENT * 1000 + at.offset * 1000;
      const phase = at.now < outageAt ? 'before' : (at.now < outageEnd ? 'during' : 'after');
      const s = { delay: (at.now - made) / 1000, behindEdge: at.latency, phase,
        at: (at.now - startedAt) / 1000, listened: (at.now - l.playingAt) / 1000 };
      l.samples.push(s);
      if (options.trace && l.samples.length % 5 === 1) {
        console.log(`  listener ${l.number}, ${s.at.toFixed(0)} s: delay ${s.delay.toFixed(1)} s, `
          + `hls.js latency ${at.latency.toFixed(1)} s, rate ${at.rate}`);
      }
    }
  }

  for (const l of listeners) {
    l.stalls = await l.page.evaluate(() => {
      const s = window.__stalls;
      return { count: s.count, ms: s.ms + (s.since ? performance.now() - s.since : 0) };
    });
  }
  for (const feeder of feeders) await feeder.stop();

  console.log(`== ${options.label}: ${seconds} s of listening${outage ? `, a ${outage} s outage in the middle` : ''}`
    + (listeners.length > 1 ? `, ${listeners.length} listeners joining at random moments within ${options.joinWithin} s` : ''));
  const steadyOf = [];
  for (const l of listeners) {
    const samples = l.samples;
    const steady = samples.filter((s) => s.listened >= options.settle && s.phase === 'before');
    const edge = samples.map((s) => s.behindEdge).filter(Number.isFinite);
    const name = listeners.length > 1 ? `listener ${l.number} (joined at ${((l.pressed - startedAt) / 1000).toFixed(1)} s): ` : '';
    console.log(`${name}sound ${l.startup.toFixed(1)} s after pressing Play; stalls after starting: ${l.stalls.count}, `
      + `${(l.stalls.ms / 1000).toFixed(1)} s without sound in all`);
    console.log(`  booth-to-listener delay, whole run: ${describe(samples)}`);
    if (listeners.length > 1 || outage) console.log(`  after ${options.settle} s of listening${outage ? ', before the outage' : ''}: ${describe(steady)}`);
    if (outage) {
      const after = samples.filter((s) => s.phase === 'after');
      console.log(`  after the outage: ${describe(after)}`);
      console.log(`  in the last minute: ${describe(after.filter((s) => s.at >= seconds - 60))}`);
      l.last = after.filter((s) => s.at >= seconds - 60).map((s) => s.delay);
    }
    if (edge.length) console.log(`  behind the newest audio on the service (hls.js latency): mean ${mean(edge).toFixed(1)} s`);
    if (steady.length) steadyOf.push(median(steady.map((s) => s.delay)));
    l.steady = steady;
  }
  if (steadyOf.length > 1) {
    const mid = median(steadyOf);
    const spread = Math.max(...steadyOf) - Math.min(...steadyOf);
    console.log(`each listener's delay (median after ${options.settle} s): ${steadyOf.map((d) => d.toFixed(1)).join(', ')} s`);
    console.log(`  spread: ${spread.toFixed(1)} s (from ${Math.min(...steadyOf).toFixed(1)} to ${Math.max(...steadyOf).toFixed(1)} s), `
      + `median ${mid.toFixed(1)} s, farthest from the median ${Math.max(...steadyOf.map((d) => Math.abs(d - mid))).toFixed(1)} s`);
    const all = listeners.flatMap((l) => l.steady.map((s) => s.delay));
    console.log(`  every sample after ${options.settle} s: least ${Math.min(...all).toFixed(1)} s, most ${Math.max(...all).toFixed(1)} s`);
  }
  if (outage && listeners.length > 1) {
    const last = listeners.filter((l) => l.last && l.last.length).map((l) => median(l.last));
    if (last.length) console.log(`after the outage, each listener's delay in the last minute: ${last.map((d) => d.toFixed(1)).join(', ')} s`);
  }
} finally {
  for (const feeder of feeders) await feeder.stop().catch(() => {});
  await browser.close();
  await service.stop();
}
