// Shared by the browser tests, the page screenshots and the listener benchmarks: a real
// service process on a free port, a real broadcast fed to it in real time, and Debian's
// Chromium driven through playwright-core with a fresh profile.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVICE_DIR = path.resolve(here, '..', '..');
// The service and the feeder are modules of the package in the project's folder.
export const PROJECT_DIR = path.resolve(SERVICE_DIR, '..');
export const DEMO_CODE = 'DEMO2024';
export const CHROMIUM = process.env.LUMENHALL_CHROMIUM || '/usr/bin/chromium';

export async function waitFor(what, check, timeoutMs = 20000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

// PROJECT is the folder holding the service package: this project, or a copy of it whose pages
// are another version's (the listener benchmarks compare page versions).
export async function startService(extraArgs = [], { project = PROJECT_DIR } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenhall-pages-'));
  const portFile = path.join(tmp, 'port');
  const errPath = path.join(tmp, 'stderr.txt');
  const err = fs.openSync(errPath, 'w');
  const proc = spawn('python3', ['-m', 'service', '--port-file', portFile,
    '--data', path.join(tmp, 'data'), '--admin', ...extraArgs], { stdio: ['ignore', 'ignore', err], cwd: project });
  fs.closeSync(err);
  let port;
  try {
    port = await waitFor('the service to start', () => {
      if (proc.exitCode !== null) throw new Error(`service exited: ${fs.readFileSync(errPath, 'utf8')}`);
      return fs.existsSync(portFile) && Number(fs.readFileSync(portFile, 'utf8'));
    }, 60000, 20); // a machine busy with builds can take tens of seconds to start Python
  } catch (e) {
    proc.kill('SIGKILL'); // a service that never answered must not outlive the test
    throw e;
  }
  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    origin,
    pid: proc.pid,
    data: path.join(tmp, 'data'),
    stderr: () => fs.readFileSync(errPath, 'utf8'),
    async call(method, urlPath, body, headers = {}) {
      const options = { method, headers: { ...headers } };
      if (body !== undefined) {
        options.headers['Content-Type'] = 'application/json';
        options.body = JSON.stringify(body);
      }
      const reply = await fetch(origin + urlPath, options);
      const text = await reply.text();
      let json = null;
      try { json = JSON.parse(text); } catch (e) { json = null; }
      return { status: reply.status, headers: reply.headers, text, json };
    },
    admin(method, urlPath, body) {
      return this.call(method, `/admin${urlPath}`, body,
        { 'Content-Type': 'application/json', 'x-lumenhall-admin': '1' });
    },
    booth(method, urlPath, body) {
      return this.call(method, urlPath, body, { 'x-booth-code': DEMO_CODE });
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await waitFor('the service to stop', () => proc.exitCode !== null, 15000, 50);
      }
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

// A broadcast as the booth makes it (service/tests/feeder.py). Resolves once the session
// exists and the first PREFILL segments are in. With SESSION it goes on with that broadcast
// from segment FIRSTSEQ, as a booth catching up after an outage.
export async function startFeeder(service, { title = 'Morning service', prefill = 3, seconds = 600, chatOn = true,
  session = '', firstSeq = 0 } = {}) {
  const args = ['-m', 'service.tests.feeder', '--port', String(service.port), '--title', title,
    '--prefill', String(prefill), '--seconds', String(seconds)];
  if (chatOn) args.push('--chat-on');
  if (session) args.push('--session', session, '--first-seq', String(firstSeq));
  const proc = spawn('python3', args, { stdio: ['ignore', 'pipe', 'inherit'], cwd: PROJECT_DIR });
  const feeder = { lines: [], session: '', proc, stopped: false };
  let rest = '';
  proc.stdout.on('data', (chunk) => {
    rest += chunk.toString();
    const parts = rest.split('\n');
    rest = parts.pop();
    for (const line of parts) if (line.trim()) feeder.lines.push(JSON.parse(line));
  });
  try {
    await waitFor('the broadcast to start', () => {
      if (proc.exitCode !== null && !feeder.lines.some((l) => 'stopped' in l)) throw new Error('the feeder ended early');
      return feeder.lines.filter((l) => 'seq' in l).length >= prefill || feeder.lines.some((l) => 'stopped' in l);
    }, 30000);
  } catch (e) {
    proc.kill('SIGKILL'); // a feeder that never got going must not outlive the test
    throw e;
  }
  feeder.session = feeder.lines[0].session;
  feeder.uploads = () => feeder.lines.filter((l) => 'seq' in l);
  // The booth vanishes: no stop call.
  feeder.kill = async () => {
    if (proc.exitCode === null) proc.kill('SIGKILL');
    await waitFor('the feeder to die', () => proc.exitCode !== null || proc.signalCode !== null, 20000, 50);
  };
  feeder.stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      if (!feeder.lines.some((l) => 'stopped' in l)) proc.kill('SIGTERM');
      await waitFor('the feeder to stop', () => proc.exitCode !== null, 20000, 50);
    }
  };
  return feeder;
}

export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required'];

// Debian's Chromium, headless, in a profile folder of its own that is removed afterwards.
export async function openBrowser({ width = 390, height = 844 } = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install the Debian package chromium`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenhall-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width, height },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page that remembers what went wrong in it: script errors, console errors, failed requests.
export async function watchedPage(context) {
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('request', (r) => requests.push(r.url()));
  return { page, problems, requests };
}

// How late a listener hears the booth, measured from the booth's side as the delay benchmark
// does: a segment sent in real time ended (its last sound was made) when it was uploaded; one
// sent in a catch-up ended one segment's length before the next one for each segment between.
export const SEGMENT_SECONDS = 6.016;

// End times (ms since 1970) of every segment of UPLOADS ({seq, uploadedAt, realTime}).
export function segmentEnds(uploads) {
  const sorted = [...uploads].sort((a, b) => a.seq - b.seq);
  const ends = new Map();
  let next = null; // the next segment sent in real time
  for (let i = sorted.length - 1; i >= 0; i -= 1) {
    const u = sorted[i];
    if (u.realTime) next = u;
    if (next) ends.set(u.seq, next.uploadedAt - (next.seq - u.seq) * SEGMENT_SECONDS * 1000);
  }
  return ends;
}

// Where PAGE's live player is: the segment and offset it plays, whether sound comes out.
export function whereInBroadcast(page) {
  return page.evaluate(() => {
    const hls = window.lumenhall.player.hls;
    const audio = document.getElementById('audio');
    const details = hls && hls.levels[hls.currentLevel >= 0 ? hls.currentLevel : 0].details;
    const t = audio.currentTime;
    const frag = details && details.fragments.find((f) => f.start <= t && t < f.start + f.duration);
    let ahead = 0;
    for (let i = 0; i < audio.buffered.length; i += 1) {
      if (audio.buffered.start(i) <= t + 0.2 && t < audio.buffered.end(i)) ahead = audio.buffered.end(i) - t;
    }
    return { now: Date.now(), t, sn: frag ? frag.sn : -1, offset: frag ? t - frag.start : 0,
      latency: hls ? hls.latency : NaN, rate: audio.playbackRate, ahead,
      playing: !audio.paused && audio.readyState >= 3 };
  });
}

// Where PAGE is (whereInBroadcast) and DELAY: the seconds between the booth making what it
// plays now and PAGE playing it, null when it plays nothing. UPLOADS as for segmentEnds.
export async function delayOf(page, uploads) {
  const at = await whereInBroadcast(page);
  const end = segmentEnds(uploads).get(at.sn);
  if (end === undefined || !at.playing) return { ...at, delay: null };
  return { ...at, delay: (at.now - (end - SEGMENT_SECONDS * 1000 + at.offset * 1000)) / 1000 };
}
