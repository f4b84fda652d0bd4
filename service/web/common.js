// What the listener's page and the church's page share: calling the service, times and
// dates in words, and the player. Plain script, no build step; hls.js is fetched only when
// someone presses Play, so the pages themselves stay small.
'use strict';

const Lumen = (() => {
  const HLS_URL = '/web/hls.light.min.js';

  // One JSON call. Resolves to {status, json}; status 0 when the service could not be reached.
  async function call(method, path, body, headers) {
    const options = { method, headers: Object.assign({}, headers || {}), cache: 'no-store' };
    // Every call that changes something says it is JSON, even without a body (signing in):
    // the service refuses such calls in any other form, which other sites' pages can send.
    if (body !== undefined || method !== 'GET') options.headers['Content-Type'] = 'application/json';
    if (body !== undefined) options.body = JSON.stringify(body);
    try {
      const reply = await fetch(path, options);
      let json = {};
      try { json = await reply.json(); } catch (e) { json = {}; }
      return { status: reply.status, json: json || {} };
    } catch (e) {
      return { status: 0, json: {} };
    }
  }

  function errorText(reply, fallback) {
    if (reply.status === 0) return 'Could not reach the service. Check the internet and try again.';
    return (reply.json && typeof reply.json.error === 'string' && reply.json.error) || fallback;
  }

  // 1:05:07 or 12:03
  function clock(seconds) {
    if (!isFinite(seconds) || seconds < 0) seconds = 0;
    const s = Math.floor(seconds % 60), m = Math.floor(seconds / 60) % 60, h = Math.floor(seconds / 3600);
    const two = (n) => String(n).padStart(2, '0');
    return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
  }

  // How long a service lasts, never more than it does: "45 s", "1 min 30 s", "47 min" (past
  // ten minutes the seconds go), "1 h 5 min".
  function minutes(seconds) {
    const total = Math.max(0, Math.floor(Number(seconds) || 0));
    const h = Math.floor(total / 3600), m = Math.floor(total / 60) % 60, s = total % 60;
    if (h > 0) return m ? `${h} h ${m} min` : `${h} h`;
    if (total < 60) return `${s} s`;
    return s && total < 600 ? `${m} min ${s} s` : `${m} min`;
  }

  // "1 listener", "3 listeners".
  function count(n, one, many) {
    return `${n} ${n === 1 ? one : (many || `${one}s`)}`;
  }

  // "Sunday, March 3, 9:30 AM" in the reader's own time zone.
  function when(ms) {
    const d = new Date(ms);
    const day = d.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' });
    const time = d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
    return `${day}, ${time}`;
  }

  // "9:41 AM" in the reader's own time zone.
  function timeOfDay(ms) {
    return new Date(ms).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
  }

  function date(ms) {
    return new Date(ms).toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' });
  }

  // A name as shown: without control characters (white space ones become a space), which
  // may still come from data kept before the service took them out at its door.
  function plain(text) {
    return String(text).replace(/[\t\n\v\f\r]/g, ' ').replace(/[\u0000-\u001f\u007f]/g, '');
  }

  // A name inside a longer plain text (the window title): set apart with FIRST STRONG ISOLATE
  // and POP DIRECTIONAL ISOLATE, so a right-to-left override left open inside it cannot turn
  // the text after it around. (Elements get the same from "unicode-bidi: isolate".)
  function isolated(text) {
    return `\u2068${plain(text)}\u2069`;
  }

  // An element with text, never parsed as markup.
  function el(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  // A live listener hears the booth this long after it made the sound: two segments (the one
  // on its way up and the one playing) and 3 s for an upload that comes late. Every listener
  // keeps the same distance, whenever they joined.
  const LIVE_TARGET_MS = 15000;
  // Further behind than this (a stall, not a pause of their own), playing faster would take
  // minutes: the player goes back to the usual distance by itself.
  const LIVE_JUMP_MS = 20000;
  // A segment is due this often (the booth's segments last 6.016 s).
  const SEGMENT_MS = 6016;

  // When each new segment reached the service, as this browser sees it: every fetch of the live
  // playlist (hls.js's own, and a few short extra looks of ours timed around the next expected
  // arrival) says which segment was the newest between its sending and its answer. The moment
  // the newest segment arrived is the moment its last sound was made (the booth sends each one
  // as soon as it is encoded), so the live distance is measured from the booth's sound, not
  // from whenever this browser's reloads happened to notice a segment. Times are this
  // browser's performance.now(), so the listener's clock being wrong does not matter.
  class Arrivals {
    constructor() {
      this.newest = -1;      // the newest segment seen
      this.notBefore = -Infinity; // the latest answer that did not yet show newest + 1
      this.found = [];       // {sn, lo, hi, burst}: segments that were the newest when first seen
    }

    // A fetch sent at SENT and answered at ANSWERED showed NEWEST as its newest segment. The
    // service made its answer in between; a busy page notices answers late, so the moment is
    // taken a little after the sending (half the trip, at most 150 ms) rather than at the end.
    seen(newest, sent, answered) {
      const at = sent + Math.min(Math.max(answered - sent, 0), 300) / 2;
      this.mark(newest, at);
    }

    // NEWEST was the newest segment in an answer the service made at about AT.
    mark(newest, at) {
      if (newest > this.newest) {
        // It was in no answer made before NOTBEFORE, and was in this one.
        // Several new at once, or one soon after the last, is a booth catching up: those
        // segments were made earlier than they came, so they do not tell when sound is made.
        const last = this.found[this.found.length - 1];
        const soon = last !== undefined && last.hi - last.lo <= 1200 && at - last.hi < SEGMENT_MS / 2;
        const burst = (this.newest >= 0 && newest > this.newest + 1) || soon;
        if (soon) last.burst = true;
        this.found.push({ sn: newest, lo: this.notBefore, hi: at, burst });
        if (this.found.length > 8) this.found.shift();
        this.newest = newest;
        this.notBefore = at;
      } else if (newest === this.newest) {
        this.notBefore = Math.max(this.notBefore, at);
        const last = this.found[this.found.length - 1];
        if (last && last.sn === newest) last.hi = Math.min(last.hi, at);
      }
    }

    // {sn, at, sure} of the segments whose arrival is known, newest last. AT is the middle of
    // what the fetches allow; SURE when that is within 0.6 s either way. Segments of a
    // catch-up are left out, but for the last of one, once nothing followed it for 1.5 s:
    // the booth sends what it has just made after what it had kept (CATCHUP is set on it).
    known(now = performance.now()) {
      const last = this.found[this.found.length - 1];
      return this.found.filter((f) => !f.burst || (f === last && f.sn === this.newest && now - f.hi > 1500))
        .map(({ sn, lo, hi, burst }) => {
          const width = hi - lo;
          return { sn, at: hi - Math.min(width, SEGMENT_MS) / 2, sure: width <= 1200, catchup: !!burst };
        });
    }

    // When segment SN (by default the one after the newest) should arrive, or NaN when not
    // known closely enough.
    nextDue(sn = this.newest + 1) {
      const last = this.known().filter((k) => k.sure && !k.catchup).pop();
      if (!last) return NaN;
      return last.at + (sn - last.sn) * SEGMENT_MS;
    }

    // Whether the last three closely known arrivals keep the booth's pace (one segment's
    // length apart, give or take 0.6 s): then a look at every fourth segment is enough.
    steady() {
      const sure = this.known().filter((k) => k.sure && !k.catchup).slice(-3);
      if (sure.length < 3) return false;
      return sure.every((k, i) => i === 0
        || Math.abs(k.at - sure[i - 1].at - (k.sn - sure[i - 1].sn) * SEGMENT_MS) < 600);
    }

    // Whether a catch-up may still be coming in (its last segment came less than 1.5 s ago).
    settling(now = performance.now()) {
      const last = this.found[this.found.length - 1];
      return !!(last && last.burst && now - last.hi <= 1500);
    }
  }

  // The number of the newest segment in a live playlist's text, or -1.
  function newestSegment(text) {
    const first = /#EXT-X-MEDIA-SEQUENCE:(\d+)/.exec(text);
    const count = (text.match(/#EXTINF:/g) || []).length;
    return first && count ? Number(first[1]) + count - 1 : -1;
  }

  const median = (xs) => {
    const d = [...xs].sort((a, b) => a - b);
    return d.length % 2 ? d[(d.length - 1) / 2] : (d[d.length / 2 - 1] + d[d.length / 2]) / 2;
  };

  let hlsLoading = null;
  function loadHls() {
    if (window.Hls) return Promise.resolve(window.Hls);
    if (!hlsLoading) {
      hlsLoading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = HLS_URL;
        script.onload = () => (window.Hls ? resolve(window.Hls) : reject(new Error('no Hls')));
        script.onerror = () => { hlsLoading = null; reject(new Error('hls.js did not load')); };
        document.head.appendChild(script);
      });
    }
    return hlsLoading;
  }

  // hls.js where the browser has Media Source Extensions (it reads our packed-audio segments
  // the same way everywhere); the browser's own HLS where it has no MSE (older iPhones).
  // ?player=native on the page's address picks the browser's own where it has one.
  function wantsNative(audio) {
    const canNative = audio.canPlayType('application/vnd.apple.mpegurl') !== '';
    const hasMse = !!(window.MediaSource || window.ManagedMediaSource);
    const asked = new URLSearchParams(location.search).get('player');
    if (asked === 'native' && canNative) return true;
    return !hasMse && canNative;
  }

  // Plays one HLS address (or a plain file) in an <audio> element and reports what happens.
  // Live, it keeps the listener LIVE_TARGET_MS behind the booth: it measures that distance
  // itself (Arrivals above) and steers with the playback rate, by a jump when far off, and by
  // waiting for the sound to build up again after a stall.
  class Player {
    constructor(audio, onState) {
      this.audio = audio;
      this.onState = onState || (() => {});
      this.hls = null;
      this.url = '';
      this.recoveries = 0;
      this.live = false;
      this.holding = false;      // paused by the player itself until the usual distance is back
      this.listenerPaused = false; // the listener (or the phone) paused: they chose to fall behind
      audio.addEventListener('playing', () => this.onState('playing'));
      audio.addEventListener('pause', () => {
        if (audio.ended) return;
        if (this.holding) {
          this.onState('waiting');
          return;
        }
        // A listener who paused chose to fall behind: the player leaves them where they are
        // (the page offers "Back to live") instead of going back to the usual distance.
        if (this.live && this.url) this.listenerPaused = true;
        this.onState('paused');
      });
      audio.addEventListener('waiting', () => {
        // A stall in the middle of live listening (the church's sound stopped coming): hold
        // until there is the usual distance of sound again, rather than playing each piece
        // the moment it comes and stalling again.
        if (this.live && this.hls && this.playedAt && !audio.seeking && !this.listenerPaused && this.onAir()) {
          this.holding = true;
          audio.pause();
        }
        this.onState('waiting');
      });
      audio.addEventListener('ended', () => this.onState('ended'));
      audio.addEventListener('error', () => {
        if (!this.hls && this.url) this.onState('error', 'This service could not be played. Try again later.');
      });
    }

    get engine() {
      return this.hls ? 'hls.js' : (this.url ? 'native' : '');
    }

    // KIND is 'hls' (a playlist) or 'file'. START is where to begin, in seconds (-1: live, at
    // the usual distance behind the booth). FRESH (live): only sound from the newest segment
    // on, which plays once it is the usual distance behind (what came before it is from
    // before the church's connection paused).
    async start(url, kind, start, { fresh = false } = {}) {
      this.stop();
      this.url = url;
      this.recoveries = 0;
      const audio = this.audio;
      if (kind === 'file' || wantsNative(audio)) {
        audio.src = url;
        if (start > 0) audio.currentTime = start;
        return this.playNow();
      }
      let Hls;
      try {
        Hls = await loadHls();
      } catch (e) {
        this.url = '';
        this.onState('error', 'The player could not load. Check the internet and reload the page.');
        return false;
      }
      if (this.url !== url) return false; // stopped or replaced while loading
      const live = start < 0;
      const hls = new Hls({
        startPosition: live ? -1 : start,
        // Live: hls.js starts a little nearer than the usual distance (it cannot yet know how
        // long ago the newest segment arrived; on average half a segment) and our own steering
        // does the rest, so hls.js's own catch-up and jump stay off.
        liveSyncDuration: (fresh ? SEGMENT_MS : LIVE_TARGET_MS - SEGMENT_MS / 2) / 1000,
        liveMaxLatencyDuration: Infinity,
        maxLiveSyncPlaybackRate: 1,
        manifestLoadingMaxRetry: 6,
        levelLoadingMaxRetry: 6,
        fragLoadingMaxRetry: 6,
      });
      this.hls = hls;
      hls.on(Hls.Events.ERROR, (event, data) => {
        if (!data.fatal) return;
        if (data.type === Hls.ErrorTypes.NETWORK_ERROR && this.recoveries < 10) {
          this.recoveries += 1;
          this.onState('waiting');
          setTimeout(() => { if (this.hls === hls) hls.startLoad(); }, 2000);
        } else if (data.type === Hls.ErrorTypes.MEDIA_ERROR && this.recoveries < 10) {
          this.recoveries += 1;
          hls.recoverMediaError();
        } else {
          this.stop();
          this.onState('error', 'The sound stopped. Press Play to try again.');
        }
      });
      if (live) this.followLive(hls, Hls, url);
      hls.loadSource(url);
      hls.attachMedia(audio);
      if (live && fresh) {
        // The newest segment when the player starts is the first after the pause.
        hls.once(Hls.Events.LEVEL_LOADED, (event, data) => {
          const frags = data.details.fragments;
          if (this.hls === hls && frags.length) this.freshFrom = frags[frags.length - 1].start;
        });
        this.holding = true;
        this.onState('waiting');
        return true;
      }
      return this.playNow();
    }

    followLive(hls, Hls, url) {
      this.live = true;
      this.arrivals = new Arrivals();
      this.playedAt = 0;
      this.distance = NaN;
      hls.on(Hls.Events.LEVEL_LOADED, (event, data) => {
        const loading = data.stats && data.stats.loading;
        if (!loading || !data.details || !data.details.live) return;
        this.arrivals.seen(data.details.endSN, loading.start, loading.end);
        this.planLook();
      });
      const audio = this.audio;
      const onPlaying = () => { if (!this.playedAt && this.hls === hls) this.playedAt = performance.now(); };
      audio.addEventListener('playing', onPlaying);
      this.steering = setInterval(() => this.steer(), 1000);
      this.unfollow = () => audio.removeEventListener('playing', onPlaying);
      this.lookAt = url;
    }

    // Our own look at the playlist, timed to see a segment arrive: just before it is due,
    // then every half second until it is there (less often once it is long overdue). While
    // the booth keeps its pace, only every fourth segment is watched so; hls.js's own reloads
    // see the others, and a late one brings the looks back.
    planLook() {
      clearTimeout(this.lookTimer);
      if (!this.hls) return;
      const arrivals = this.arrivals;
      let sn = arrivals.newest + 1;
      const now = performance.now();
      if (arrivals.steady() && now < arrivals.nextDue(sn)) while (sn % 4 !== 0) sn += 1;
      const due = arrivals.nextDue(sn);
      let wait = 500;
      if (Number.isFinite(due)) {
        const late = now - due;
        wait = late < -400 ? -late - 400 : (late < 3000 ? 500 : (late < 60000 ? 1000 : 3000));
      }
      this.lookTimer = setTimeout(() => this.look(), wait);
    }

    async look() {
      const hls = this.hls;
      if (!hls) return;
      const sent = performance.now();
      try {
        const reply = await fetch(this.lookAt, { cache: 'no-store' });
        const text = reply.ok ? await reply.text() : '';
        if (this.hls !== hls) return;
        const newest = newestSegment(text);
        if (newest >= 0 && /#EXT-X-ENDLIST/.test(text) === false) this.arrivals.seen(newest, sent, performance.now());
      } catch (e) {
        // The next look tries again.
      }
      if (this.hls === hls) this.planLook();
    }

    // The media time (hls.js's timeline) at which segment SN ends, or NaN.
    segmentEnd(sn) {
      const details = this.hls && this.hls.latestLevelDetails;
      const frag = details && details.fragments.find((f) => f.sn === sn);
      return frag ? frag.start + frag.duration : NaN;
    }

    // performance.now() minus media time x 1000 at which the booth made the sound, or NaN:
    // the middle value of the newest few segments whose arrival is closely known, so that one
    // late upload does not move it; but the newest segment, or the last of a catch-up, closely
    // known and saying otherwise by more than 2.5 s (the booth froze, or lost sound while its
    // connection was gone) is believed at once.
    madeOffset() {
      const offsets = this.arrivals.known()
        .map((k) => ({ sure: k.sure, catchup: k.catchup, offset: k.at - this.segmentEnd(k.sn) * 1000 }))
        .filter((k) => Number.isFinite(k.offset));
      this.sure = false;
      if (!offsets.length) return NaN;
      const newest = offsets[offsets.length - 1];
      const sure = offsets.filter((k) => k.sure && !k.catchup).slice(-3).map((k) => k.offset);
      if (!sure.length) return newest.offset;
      const middle = median(sure);
      if (!newest.sure || Math.abs(newest.offset - middle) <= 2500) {
        this.sure = true;
        return middle;
      }
      this.sure = newest.sure;
      return newest.offset;
    }

    // Where the usual distance is, in media seconds, or NaN.
    livePosition() {
      const offset = this.madeOffset();
      return (performance.now() - offset - LIVE_TARGET_MS) / 1000;
    }

    // Once a second while live: how far behind the booth this listener hears, and what to do.
    steer() {
      const audio = this.audio;
      const hls = this.hls;
      if (!hls || !this.live) return;
      const offset = this.madeOffset();
      if (!Number.isFinite(offset)) return;
      const now = performance.now();
      this.distance = now - offset - audio.currentTime * 1000;
      const off = this.distance - LIVE_TARGET_MS;
      const details = hls.latestLevelDetails;
      const edge = details ? details.edge : NaN;
      if (this.holding && !this.onAir()) {
        this.playNow(); // the broadcast has ended: what is left plays to its end
        return;
      }
      if (this.holding) {
        // Back to playing once the sound is the usual distance behind again (a stall emptied
        // the listener's buffer; playing on at once would stall again at the next late piece),
        // as closely as the arrivals tell. Behind it (the booth caught up with what it made
        // meanwhile): jump there first. A fresh start begins with the newest segment.
        const first = this.freshFrom;
        if (this.arrivals.settling()) {
          // Wait for the whole catch-up: its last segment tells when the sound was made.
        } else if (first !== undefined && audio.currentTime < first - 0.05) {
          audio.currentTime = first;
        } else if (off > 1000) {
          this.jump(off, edge);
        } else if (off >= -500 && this.sure && this.buffered() > 1) {
          this.playNow();
        }
        return;
      }
      if (this.listenerPaused || audio.paused || audio.seeking || !this.playedAt) {
        if (audio.playbackRate !== 1) audio.playbackRate = 1;
        return;
      }
      const listened = now - this.playedAt;
      // Far off, or just joined (where hls.js could only guess the distance): jump there.
      if ((off > LIVE_JUMP_MS || (listened < 20000 && Math.abs(off) > 1000)) && this.jump(off, edge)) return;
      // A little off: at most 8 % faster or 6 % slower, which nobody hears.
      let rate = 1;
      if (Math.abs(off) > 300) rate = Math.min(1.08, Math.max(0.94, 1 + off / 25000));
      if (Math.abs(audio.playbackRate - rate) > 0.004) audio.playbackRate = rate;
    }

    // Moves what is heard OFF ms later in the broadcast (never past a second before the newest
    // sound); false when that is no move at all.
    jump(off, edge) {
      const audio = this.audio;
      const to = Math.min(audio.currentTime + off / 1000, edge - 1);
      if (!Number.isFinite(to) || Math.abs(to - audio.currentTime) <= 0.5) return false;
      audio.currentTime = to;
      return true;
    }

    // Whether the live playlist still grows (it has no end yet).
    onAir() {
      const details = this.hls && this.hls.latestLevelDetails;
      return !details || details.live;
    }

    // Seconds of sound buffered ahead of what is heard.
    buffered() {
      const audio = this.audio;
      for (let i = 0; i < audio.buffered.length; i += 1) {
        if (audio.buffered.start(i) <= audio.currentTime + 0.2 && audio.currentTime < audio.buffered.end(i)) {
          return audio.buffered.end(i) - audio.currentTime;
        }
      }
      return 0;
    }

    // Seconds since the newest segment should have come (negative: not yet due), or NaN.
    get overdue() {
      const due = this.arrivals && this.live ? this.arrivals.nextDue() : NaN;
      return (performance.now() - due) / 1000;
    }

    async playNow() {
      this.holding = false;
      this.freshFrom = undefined;
      this.listenerPaused = false;
      try {
        await this.audio.play();
        return true;
      } catch (e) {
        // A browser that wants a tap first: the next press of Play starts it. (A play() cut
        // short by the player's own loading, with the sound going on, is no pause.)
        if (this.audio.paused) this.onState('paused');
        return false;
      }
    }

    stop() {
      clearInterval(this.steering);
      clearTimeout(this.lookTimer);
      if (this.unfollow) this.unfollow();
      this.unfollow = null;
      this.live = false;
      this.holding = false;
      this.listenerPaused = false;
      if (this.hls) {
        this.hls.destroy();
        this.hls = null;
      }
      this.url = '';
      this.audio.pause();
      this.audio.playbackRate = 1;
      this.audio.removeAttribute('src');
      this.audio.load();
    }

    // Seconds between the booth making a sound and this listener hearing it (live only; until
    // the page has measured it, hls.js's own guess).
    get behindLive() {
      if (this.live && Number.isFinite(this.distance)) return this.distance / 1000;
      return this.hls && typeof this.hls.latency === 'number' ? this.hls.latency : NaN;
    }

    // Jumps to where a live listener should be: the usual distance behind the booth.
    toLive() {
      this.listenerPaused = false;
      let at = this.livePosition();
      if (!Number.isFinite(at)) at = this.hls && this.hls.liveSyncPosition;
      const details = this.hls && this.hls.latestLevelDetails;
      if (details && Number.isFinite(at)) at = Math.min(at, details.edge - 1);
      if (typeof at === 'number' && Number.isFinite(at)) this.audio.currentTime = at;
      if (this.audio.paused) this.playNow();
    }
  }

  // The seek bar of an earlier service: the range input POSITION and the text TIME ("1:05 / 45:00")
  // follow what AUDIO plays; while the bar is dragged the text shows where it would go, and
  // letting go seeks there. CAN_SEEK() says whether a service is loaded to seek in; FOLLOWS()
  // whether the bar follows the sound now (the listener's page shows it for earlier services only).
  class SeekBar {
    constructor(audio, position, time, { canSeek = () => true, follows = () => true } = {}) {
      this.audio = audio;
      this.position = position;
      this.time = time;
      this.canSeek = canSeek;
      this.dragging = false;
      position.addEventListener('input', () => { this.dragging = true; this.show(); });
      position.addEventListener('change', () => { this.dragging = false; this.seekTo(Number(position.value)); });
      audio.addEventListener('durationchange', () => {
        if (isFinite(audio.duration) && audio.duration > 0) position.max = String(Math.floor(audio.duration));
        this.show();
      });
      audio.addEventListener('timeupdate', () => {
        if (!follows()) return;
        if (!this.dragging) position.value = String(Math.floor(audio.currentTime));
        this.show();
      });
    }

    // Where playing would begin, in whole seconds.
    get value() {
      return Number(this.position.value) || 0;
    }

    // A new service of SECONDS (its length as listed, until the sound says better), from the start.
    reset(seconds) {
      this.position.max = String(Math.floor(seconds));
      this.position.value = '0';
      this.show();
    }

    show() {
      const audio = this.audio, position = this.position;
      const total = isFinite(audio.duration) ? audio.duration : Number(position.max);
      const at = this.dragging ? Number(position.value) : audio.currentTime;
      this.time.textContent = `${clock(at)} / ${clock(total)}`;
      position.setAttribute('aria-valuetext', `${clock(at)} of ${clock(total)}`);
    }

    seekTo(seconds) {
      const audio = this.audio, position = this.position;
      const max = Number(position.max) || (isFinite(audio.duration) ? audio.duration : 0);
      const target = Math.max(0, Math.min(seconds, max));
      position.value = String(Math.floor(target));
      if (this.canSeek()) audio.currentTime = target;
      this.show();
    }

    // Seconds forward (or back, when negative) from where the sound is.
    skip(seconds) {
      this.seekTo(this.audio.currentTime + seconds);
    }
  }

  return { call, errorText, clock, minutes, count, when, timeOfDay, date, plain, isolated, el, loadHls, Player, SeekBar };
})();
