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

  function minutes(seconds) {
    const m = Math.round(seconds / 60);
    return m === 1 ? '1 min' : `${m} min`;
  }

  // "Sunday, March 3, 9:30 AM" in the reader's own time zone.
  function when(ms) {
    const d = new Date(ms);
    const day = d.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' });
    const time = d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
    return `${day}, ${time}`;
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

  // How many segments behind the newest a live listener may fall (a stall, not a pause of
  // their own) before the player goes back to the usual distance by itself.
  const LIVE_MAX_SEGMENTS = 5;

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
  class Player {
    constructor(audio, onState) {
      this.audio = audio;
      this.onState = onState || (() => {});
      this.hls = null;
      this.url = '';
      this.recoveries = 0;
      audio.addEventListener('playing', () => this.onState('playing'));
      audio.addEventListener('pause', () => {
        if (audio.ended) return;
        // A listener who paused chose to fall behind: the player leaves them where they are
        // (the page offers "Back to live") instead of jumping ahead as it does after a stall.
        if (this.hls) this.hls.config.liveMaxLatencyDurationCount = Infinity;
        this.onState('paused');
      });
      audio.addEventListener('waiting', () => this.onState('waiting'));
      audio.addEventListener('ended', () => this.onState('ended'));
      audio.addEventListener('error', () => {
        if (!this.hls && this.url) this.onState('error', 'This service could not be played. Try again later.');
      });
    }

    get engine() {
      return this.hls ? 'hls.js' : (this.url ? 'native' : '');
    }

    // KIND is 'hls' (a playlist) or 'file'. START is where to begin, in seconds (-1: live edge).
    async start(url, kind, start) {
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
      const hls = new Hls({
        startPosition: start >= 0 ? start : -1,
        // Live: two segments behind the newest (about 14 s) is enough to ride out a late
        // upload; a listener who fell a little behind is brought back by playing at most
        // 8 % faster, which nobody hears, rather than by a jump. Past five segments (about
        // 35 s, after the church's connection paused for longer than a listener's buffer)
        // playing faster would take many minutes: the player goes back to the usual
        // distance itself, and what was skipped stays in the replay.
        liveSyncDurationCount: 2,
        liveMaxLatencyDurationCount: LIVE_MAX_SEGMENTS,
        maxLiveSyncPlaybackRate: 1.08,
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
      hls.loadSource(url);
      hls.attachMedia(audio);
      return this.playNow();
    }

    async playNow() {
      try {
        await this.audio.play();
        return true;
      } catch (e) {
        // A browser that wants a tap first: the next press of Play starts it.
        this.onState('paused');
        return false;
      }
    }

    stop() {
      if (this.hls) {
        this.hls.destroy();
        this.hls = null;
      }
      this.url = '';
      this.audio.pause();
      this.audio.removeAttribute('src');
      this.audio.load();
    }

    // Seconds between what is heard and the newest audio the service has (live only).
    get behindLive() {
      return this.hls && typeof this.hls.latency === 'number' ? this.hls.latency : NaN;
    }

    // Jumps to where a live listener should be: the usual distance behind the newest audio.
    toLive() {
      const at = this.hls && this.hls.liveSyncPosition;
      if (typeof at === 'number' && isFinite(at)) this.audio.currentTime = at;
      if (this.hls) this.hls.config.liveMaxLatencyDurationCount = LIVE_MAX_SEGMENTS;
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

  return { call, errorText, clock, minutes, when, date, plain, isolated, el, loadHls, Player, SeekBar };
})();
