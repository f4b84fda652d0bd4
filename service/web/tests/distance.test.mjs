// How far behind the booth live listeners hear, in Debian's Chromium against a real broadcast:
// the same for everyone whenever they joined, the same again after the booth froze and caught
// up, and no old sound for someone who joins while the church's connection is paused.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { delayOf, openBrowser, startFeeder, startService, waitFor, watchedPage } from './support.mjs';

const PAUSED = "The church's connection paused. The sound comes back on its own.";
const TARGET = 15; // seconds from the booth's sound to the listener's ear
const SEGMENT_MS = 6016;

let service;
let browser;

before(async () => {
  service = await startService(['--quiet']);
  browser = await openBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (service) {
    const errors = service.stderr();
    await service.stop();
    assert.ok(!errors.includes('Traceback'), `the service failed:\n${errors}`);
  }
});

// A feeder's uploads, those after its first FROM (sent at once) marked as sent in real time.
const realTime = (feeder, from) => feeder.uploads().map((u, i) => ({ ...u, realTime: i >= from }));

async function press(page) {
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'), 30000);
  await page.click('#play');
}

// Waits until the next segment arrives, then PHASE ms more.
async function atPhase(feeder, phase) {
  const count = feeder.uploads().length;
  await waitFor('the next segment', () => feeder.uploads().length > count, 10000, 20);
  await new Promise((resolve) => setTimeout(resolve, phase));
}

// Where PAGE is over SECONDS, every half second (delayOf: the delay, the buffer ahead, and
// whether sound comes out).
async function delays(page, uploads, seconds) {
  const samples = [];
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    samples.push(await delayOf(page, uploads()));
    await page.waitForTimeout(500);
  }
  return samples;
}

describe('every live listener hears the booth equally late', () => {
  test('listeners who joined early and late between two segments end at the same distance', async () => {
    const feeder = await startFeeder(service, { title: 'Distance', prefill: 3 });
    const pages = [];
    try {
      // One joins just after a segment arrived, one just before the next: hls.js alone would
      // hear them about five seconds apart for as long as they listen.
      for (const phase of [300, SEGMENT_MS - 900]) {
        const { page, problems } = await watchedPage(browser.context);
        pages.push({ page, problems, phase });
        await atPhase(feeder, phase);
        await press(page);
      }
      for (const { page } of pages) {
        await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 0.5), 30000);
      }
      // A little time to measure and to settle, then each one's distance over 12 s.
      await pages[1].page.waitForTimeout(20000);
      const uploads = () => realTime(feeder, 3);
      const found = [];
      for (const { page, problems, phase } of pages) {
        const samples = await delays(page, uploads, 12);
        assert.ok(samples.length >= 15 && samples.every((s) => s.delay !== null),
          `listener who joined ${phase} ms after a segment: ${samples.map((s) => s.delay)}`);
        const least = Math.min(...samples.map((s) => s.delay));
        const most = Math.max(...samples.map((s) => s.delay));
        assert.ok(least > TARGET - 1.5 && most < TARGET + 1.5,
          `joined ${phase} ms after a segment: ${least.toFixed(1)}-${most.toFixed(1)} s behind the booth`);
        // The page's own measure is the one it shows and steers by.
        const own = await page.evaluate(() => window.lumenhall.player.behindLive);
        assert.ok(Math.abs(own - samples[samples.length - 1].delay) < 1, `the page says ${own} s`);
        found.push(samples.reduce((a, s) => a + s.delay, 0) / samples.length);
        assert.deepEqual(problems, []);
      }
      assert.ok(Math.abs(found[0] - found[1]) < 1, `the two listeners: ${found.map((d) => d.toFixed(1))} s`);
    } finally {
      await feeder.stop();
      for (const { page } of pages) await page.close();
    }
  });

  test('after the booth froze and caught up, the sound comes back at the usual distance, not at the edge', async () => {
    const feeder = await startFeeder(service, { title: 'Frozen booth', prefill: 3 });
    const { page, problems } = await watchedPage(browser.context);
    try {
      await press(page);
      await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 0.5), 30000);
      await page.waitForTimeout(8000);
      const seen = [];
      const watch = setInterval(async () => {
        try {
          seen.push(await page.evaluate(() => ({
            note: document.getElementById('playerNote').textContent,
            status: document.getElementById('status').textContent,
            toLive: !document.getElementById('behind').hidden,
          })));
        } catch (e) { /* the page is closing */ }
      }, 250);

      // The booth freezes for 26 s (longer than the listener's 15 s of sound, shorter than
      // the service's 30 s before it calls the broadcast paused), then sends what is due at once.
      const frozenAt = Date.now();
      process.kill(feeder.proc.pid, 'SIGSTOP');
      await waitFor('the sound to run dry', () => page.evaluate(() => document.getElementById('audio').paused
        || document.getElementById('audio').readyState < 3), 30000, 200);
      // Run dry while the next piece is long overdue: the page says why at once, and nothing
      // about loading (the service would say it only at 30 s).
      await waitFor('the pause said', async () => (await page.textContent('#status')) === PAUSED, 6000, 200);
      assert.ok(Date.now() - frozenAt < 26000);
      await page.waitForTimeout(Math.max(0, frozenAt + 26000 - Date.now()));
      process.kill(feeder.proc.pid, 'SIGCONT');

      await waitFor('the sound again', () => page.evaluate(() => {
        const a = document.getElementById('audio');
        return !a.paused && a.readyState >= 3;
      }), 40000, 200);
      // Those sent late (the catch-up) were made one segment apart before the next on time.
      const uploads = () => realTime(feeder, 3).map((u) => ({ ...u, realTime: u.realTime && !(u.lateMs > 1000) }));
      const samples = await delays(page, uploads, 24);
      clearInterval(watch);
      assert.ok(samples.length >= 30, `${samples.length} samples after the freeze`);
      // Straight back at the usual distance, with the buffer that goes with it, and no stall.
      const seenDelays = samples.map((s) => (s.delay === null ? 'stall' : s.delay.toFixed(1))).join(' ');
      for (const s of samples) {
        assert.ok(s.playing && s.delay !== null, `a stall after coming back: ${seenDelays}`);
        assert.ok(Math.abs(s.delay - TARGET) < 1.5, `${s.delay.toFixed(1)} s behind the booth: ${seenDelays}`);
      }
      assert.ok(samples.slice(-10).every((s) => s.ahead > 6), `buffer ahead: ${samples.slice(-10).map((s) => s.ahead.toFixed(1))}`);
      assert.ok(!seen.some((v) => v.note === 'Loading the sound...'), 'no "Loading" while the booth was frozen');
      assert.ok(!seen.some((v) => v.toLive), '"Back to live" never shows: the player goes back itself');
      assert.deepEqual(problems, []);
    } finally {
      try { process.kill(feeder.proc.pid, 'SIGCONT'); } catch (e) { /* gone */ }
      await feeder.stop();
      await page.close();
    }
  });
});

describe('joining while the church\'s connection is paused', () => {
  let paused;

  before(async () => {
    paused = await startService(['--quiet', '--pause-after', '8']);
  });

  after(async () => {
    if (paused) await paused.stop();
  });

  test('Play offers no old sound and starts when segments come again', async () => {
    const feeder = await startFeeder(paused, { title: 'Paused', prefill: 3 });
    const { page, problems, requests } = await watchedPage(browser.context);
    let back;
    try {
      await feeder.kill();
      await page.goto(`${paused.origin}/c/demo`);
      await waitFor('the pause', async () => (await page.textContent('#status')) === PAUSED, 30000, 200);
      // Every moment that plays, from here on.
      await page.evaluate(() => {
        const a = document.getElementById('audio');
        window.heard = [];
        a.addEventListener('timeupdate', () => { if (!a.paused && a.readyState >= 3) window.heard.push(a.currentTime); });
      });
      await page.click('#play');
      assert.equal(await page.textContent('#playerNote'), 'The sound starts when the church\'s connection comes back.');
      await page.waitForTimeout(6000); // a status poll or more
      assert.ok(!requests.some((u) => u.includes('/live/demo.m3u8') || u.includes('/seg/')), 'nothing from before the pause');
      assert.equal(await page.evaluate(() => document.getElementById('audio').currentTime), 0);

      const uploads = feeder.uploads();
      back = await startFeeder(paused, { session: feeder.session, firstSeq: uploads.length, prefill: 1 });
      await waitFor('sound', () => page.evaluate(() => window.heard.length > 8), 40000, 200);
      const first = await page.evaluate(() => {
        const at = Math.min(...window.heard);
        const frags = window.lumenhall.player.hls.latestLevelDetails.fragments;
        return frags.find((f) => f.start <= at + 0.05 && at < f.start + f.duration).sn;
      });
      assert.equal(first, uploads.length, `the first sound heard is from segment ${first}; the pause came after ${uploads.length}`);
      assert.match(await page.textContent('#status'), /Live now/);
      assert.deepEqual(problems, []);
    } finally {
      if (back) await back.stop();
      await page.close();
    }
  });
});
