// The listener's page: the live broadcast (or one earlier service with ?r=ID), the stream
// name as the booth sets it, the number listening, hearts and the chat. Everything a
// listener or the booth wrote is shown with textContent, never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const slug = document.body.dataset.slug;
  const churchName = document.body.dataset.church;
  const params = new URLSearchParams(location.search);
  const replayId = /^[0-9a-f]{16}$/.test(params.get('r') || '') ? params.get('r') : '';
  const embed = document.body.classList.contains('embed');
  const api = `/api/listen/${slug}`;

  const STATUS_EVERY_MS = 5000;
  const CHAT_EVERY_MS = 3000;
  const LIST_EVERY_MS = 60000;

  // The anonymous id this browser keeps, so that the booth can remove or block one sender
  // without knowing who it is.
  function listenerId() {
    const made = () => {
      const bytes = new Uint8Array(16);
      crypto.getRandomValues(bytes);
      return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    };
    try {
      let id = localStorage.getItem('lumenhall.listener');
      if (!id || !/^[A-Za-z0-9_-]{16,64}$/.test(id)) {
        id = made();
        localStorage.setItem('lumenhall.listener', id);
      }
      return id;
    } catch (e) {
      return made(); // storage refused (private mode): an id for this visit only
    }
  }

  const me = listenerId();
  const audio = $('audio');
  const play = $('play');
  const note = $('playerNote');
  const state = { live: false, wasLive: null, chatOn: false, after: 0, playing: false, replay: null,
    session: '', title: '', paused: false, finished: false };
  const BEHIND_SECONDS = 30; // "Back to live" past this
  const PAUSED_TEXT = 'The church\'s connection paused. The sound comes back on its own.';
  const player = new Lumen.Player(audio, playerState);

  // ----- the player -----

  function playLabel() {
    if (state.playing) return replayId ? 'Pause' : 'Stop';
    return replayId && audio.currentTime > 0 && !audio.ended ? 'Resume' : 'Play';
  }

  // The church's sound stopped coming: the service says so after a while, and a listener whose
  // sound ran dry while the next piece is long overdue is told at once, not "Loading".
  function churchPaused() {
    if (replayId || !state.live) return false;
    return state.paused || (state.stalled && player.overdue > 3);
  }

  function showPause() {
    if (replayId || !state.live || state.finished) return;
    const paused = churchPaused();
    if (paused && $('status').textContent !== PAUSED_TEXT) {
      $('status').textContent = PAUSED_TEXT;
    } else if (!paused && !$('status').querySelector('.live-badge')) {
      $('status').textContent = '';
      $('status').append(Lumen.el('span', 'LIVE', 'live-badge'), ' Live now');
    }
    if (paused && note.textContent === 'Loading the sound...') note.textContent = '';
  }

  function playerState(what, message) {
    state.stalled = what === 'waiting';
    if (what === 'playing') {
      if (!state.playing && !replayId) {
        countedAt = 0; // the next call counts this listener
        setTimeout(pollStatus, 1000); // now counted: show it
      }
      state.playing = true;
      note.textContent = '';
    } else if (what === 'waiting') {
      // The player holds on until the usual distance is there: it plays, as far as Stop goes.
      if (player.holding) state.playing = true;
      // A paused broadcast is said above; "Loading" would suggest something is wrong here.
      showPause();
      if (churchPaused()) note.textContent = '';
      else if (note.textContent !== 'The sound starts in a moment.') note.textContent = 'Loading the sound...';
    } else if (what === 'paused') {
      state.playing = false;
    } else if (what === 'ended') {
      state.playing = false;
      if (replayId) {
        note.textContent = 'The end of this service.';
      } else {
        // The last piece has been heard: only now is the broadcast over for this listener.
        player.stop();
        state.finished = true;
        showFinished();
        loadEarlier();
      }
    } else if (what === 'error') {
      state.playing = false;
      note.textContent = message;
    }
    play.textContent = playLabel();
    play.setAttribute('aria-label', play.textContent);
    $('soundSign').hidden = !(state.playing && what === 'playing');
    showPause();
    showOnLockScreen();
  }

  // The phone's lock screen and notification: what is playing, from whom, with the picture,
  // and its play and pause keys.
  function showOnLockScreen() {
    if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
    if (!replayId && !player.url) {
      // Nothing live plays here (any more): the lock screen lets the page go.
      navigator.mediaSession.metadata = null;
      navigator.mediaSession.playbackState = 'none';
      return;
    }
    const title = replayId
      ? (state.replay && state.replay.title) || $('title').textContent
      : state.title || 'Live service';
    navigator.mediaSession.metadata = new MediaMetadata({
      title: Lumen.plain(title),
      artist: churchName,
      album: replayId ? 'An earlier service' : 'Live',
      artwork: [{ src: '/web/logo.png', sizes: '256x256', type: 'image/png' }],
    });
    navigator.mediaSession.playbackState = state.playing ? 'playing' : (player.url ? 'paused' : 'none');
  }

  if ('mediaSession' in navigator) {
    const press = (wantPlaying) => () => { if (state.playing !== wantPlaying) play.click(); };
    for (const [action, handler] of [['play', press(true)], ['pause', press(false)], ['stop', press(false)]]) {
      try { navigator.mediaSession.setActionHandler(action, handler); } catch (e) { /* not offered here */ }
    }
  }

  function startLive(fresh) {
    note.textContent = fresh ? 'The sound starts in a moment.' : 'Loading the sound...';
    player.start(`/live/${slug}.m3u8?listener=${me}`, 'hls', -1, { fresh });
  }

  let readyTimer = 0;
  function waitUntilReady() {
    clearTimeout(readyTimer);
    readyTimer = setTimeout(async () => {
      if (!state.startWhenReady) return;
      await pollStatus();
      if (state.startWhenReady && !(state.live && state.ready && !state.paused)) waitUntilReady();
    }, 1500);
  }

  play.addEventListener('click', () => {
    if (state.startWhenReady) {
      state.startWhenReady = false; // a second press while waiting: never mind
      state.startFresh = false;
      note.textContent = '';
      return;
    }
    if (state.playing) {
      if (replayId) audio.pause();
      else player.stop(); // live: the next Play joins the broadcast where it is then
      state.playing = false;
      play.textContent = playLabel();
      return;
    }
    if (!replayId && state.live && !state.ready) {
      // Too little sound yet to keep playing: start once there is enough.
      state.startWhenReady = true;
      note.textContent = 'The sound starts in a moment.';
      waitUntilReady();
      return;
    }
    if (!replayId && state.live && state.paused) {
      // What the service still has is from before the pause: play when new sound comes.
      state.startWhenReady = true;
      state.startFresh = true;
      note.textContent = 'The sound starts when the church\'s connection comes back.';
      waitUntilReady();
      return;
    }
    note.textContent = 'Loading the sound...';
    if (replayId) {
      if (player.url) {
        player.playNow();
      } else {
        const rec = state.replay;
        const asFile = rec && rec.file;
        player.start(asFile ? `/file/${slug}/${replayId}` : `/replay/${slug}/${replayId}.m3u8`,
          asFile ? 'file' : 'hls', seekBar.value);
      }
    } else {
      startLive();
    }
  });

  $('toLive').addEventListener('click', () => {
    player.toLive();
    $('behind').hidden = true;
  });

  // ----- the seek bar (earlier services) -----

  const seekBar = new Lumen.SeekBar(audio, $('position'), $('time'),
    { canSeek: () => !!player.url, follows: () => !!replayId });
  $('back').addEventListener('click', () => seekBar.skip(-15));
  $('forward').addEventListener('click', () => seekBar.skip(15));
  audio.addEventListener('timeupdate', () => {
    // Only a listener who paused (or whose phone paused) is offered the way back: after a
    // stall the player goes back by itself.
    if (!replayId) $('behind').hidden = !(state.playing && player.listenerPaused && player.behindLive > BEHIND_SECONDS);
  });

  // ----- status: live or not, the stream name, listeners, hearts -----

  function showLive(status) {
    state.live = status.live;
    state.chatOn = status.chatOn;
    if (replayId) {
      if (state.gone) return;
      const rec = state.replay;
      $('status').textContent = rec ? `${Lumen.when(rec.startedAt)} - ${Lumen.minutes(rec.seconds)}` : '';
      if (status.live) {
        const link = Lumen.el('a', 'Listen live');
        link.href = `/c/${slug}${embed ? '?embed=1' : ''}`;
        $('status').append(rec ? '. ' : '', `${churchName} is live now: `, link);
      }
      return;
    }
    if (status.live) {
      state.tail = false;
      if (state.finished || (state.session && status.id && status.id !== state.session)) {
        // A new broadcast: the end of the last one is over.
        state.finished = false;
        $('again').hidden = true;
      }
      state.session = status.id || state.session;
      state.title = status.title || '';
      state.paused = !!status.paused;
      state.ready = status.ready !== false;
      if (state.startWhenReady && state.ready && !state.paused) {
        state.startWhenReady = false;
        startLive(state.startFresh);
        state.startFresh = false;
      }
      if (state.playing) showOnLockScreen(); // a new name reaches the lock screen too
      $('title').textContent = Lumen.plain(status.title || 'Live service');
      document.title = `${Lumen.isolated(status.title || 'Live')} - ${Lumen.isolated(churchName)}`;
      showPause();
      $('listening').textContent = status.listeners === 1 ? '1 listener' : `${status.listeners} listeners`;
      $('hearts').textContent = status.hearts === 1 ? '1 heart' : `${status.hearts} hearts`;
      play.hidden = false;
      $('player').hidden = false;
      $('heartRow').hidden = false;
      $('chat').hidden = embed;
      $('earlier').hidden = true;
      $('lastService').hidden = true;
      if (state.wasLive === false) {
        // A new broadcast: its chat starts empty.
        $('messages').replaceChildren();
        state.after = 0;
        state.chatLoaded = false;
        note.textContent = '';
      }
    } else if (player.url && !state.finished) {
      // The church has stopped, but this listener is still hearing the last seconds: the page
      // stays as it is (hearts, chat and all) until the player has played the end.
      state.paused = false;
      state.tail = true;
    } else if (state.finished) {
      showFinished();
    } else {
      if (state.startWhenReady) {
        state.startWhenReady = false;
        note.textContent = '';
      }
      $('title').textContent = 'Not live right now';
      document.title = churchName;
      $('status').textContent = 'When the service starts, the Play button shows here.';
      $('listening').textContent = '';
      if (!state.playing) play.hidden = true;
      $('player').hidden = !state.playing && !embed; // the website player keeps its link to the full page
      $('heartRow').hidden = true;
      $('chat').hidden = true;
      $('earlier').hidden = embed;
      if (state.wasLive !== false) loadEarlier();
    }
    state.wasLive = status.live;
    if (!state.tail || status.live) showChatState();
    if (status.live || state.tail) pollChat();
  }

  // After the last piece of a broadcast this listener heard: thanks, and its replay.
  function showFinished() {
    state.tail = false;
    $('title').textContent = Lumen.plain(state.title || 'The broadcast has ended');
    document.title = churchName;
    $('status').textContent = 'The broadcast has ended. Thank you for listening.';
    note.textContent = '';
    $('listening').textContent = '';
    play.hidden = true;
    $('player').hidden = false;
    $('heartRow').hidden = true;
    $('chat').hidden = true;
    $('earlier').hidden = embed;
    const again = $('again');
    again.href = `/c/${slug}?r=${state.session}${embed ? '&embed=1' : ''}`;
    again.hidden = !state.session;
  }

  const COUNT_EVERY_MS = 14000;
  let countedAt = 0;
  async function pollStatus() {
    // While the live broadcast plays, a call every 15 s or so says so: the service counts this
    // listener even when a front or a CDN hands out the playlist without asking it (a listener
    // counts for 30 s). The other calls are the same for everyone, so a front may share them.
    let playing = '';
    if (state.playing && !replayId && Date.now() - countedAt >= COUNT_EVERY_MS) {
      countedAt = Date.now();
      playing = `?listener=${me}&playing=1`;
    }
    const reply = await Lumen.call('GET', api + playing);
    if (reply.status === 200) showLive(reply.json);
    else if (reply.status === 0) $('status').textContent = 'Could not reach the service. Trying again...';
  }

  // ----- hearts -----

  $('heart').addEventListener('click', async () => {
    const reply = await Lumen.call('POST', `${api}/heart`, { listener: me });
    if (reply.status === 200) {
      $('hearts').textContent = reply.json.hearts === 1 ? '1 heart' : `${reply.json.hearts} hearts`;
    } else {
      $('hearts').textContent = Lumen.errorText(reply, 'The heart did not arrive. Try again.');
    }
  });

  // ----- chat -----

  function showChatState() {
    const open = state.live && state.chatOn;
    $('chatState').textContent = !state.live ? '' : open
      ? 'Your message goes to the church and to everyone listening.'
      : 'Chat is off right now.';
    $('chatForm').hidden = !open;
  }

  function addMessages(msgs, gone) {
    const list = $('messages');
    const nearEnd = list.scrollHeight - list.scrollTop - list.clientHeight < 40;
    for (const m of msgs) {
      if (list.querySelector(`li[data-n="${Number(m.n)}"]`)) continue;
      const item = Lumen.el('li', null, m.booth ? 'booth' : '');
      item.dataset.n = String(Number(m.n));
      // When it was sent: the service's time when it gives one, else the moment this page
      // got it (known only for messages that came while the page was open).
      const at = Number(m.at) > 0 ? Number(m.at) : (state.chatLoaded ? Date.now() : 0);
      const head = Lumen.el('span', null, 'head');
      head.append(Lumen.el('span', m.booth ? (m.name || churchName) : m.name, 'name'));
      if (at) {
        const time = Lumen.el('time', Lumen.timeOfDay(at), 'sent');
        time.dateTime = new Date(at).toISOString();
        head.append(time);
      }
      item.append(head, Lumen.el('p', m.text, 'text'));
      list.append(item);
      state.after = Math.max(state.after, Number(m.n) || 0);
    }
    for (const n of gone) {
      const item = list.querySelector(`li[data-n="${Number(n)}"]`);
      if (item) item.remove();
    }
    if (msgs.length && nearEnd) list.scrollTop = list.scrollHeight;
  }

  let chatBusy = false;
  async function pollChat() {
    if (chatBusy || !(state.live || state.tail) || embed) return;
    chatBusy = true;
    try {
      const reply = await Lumen.call('GET', `${api}/chat?after=${state.after}`);
      if (reply.status === 200) {
        addMessages(reply.json.msgs || [], reply.json.gone || []);
        state.chatLoaded = true;
        if (typeof reply.json.on === 'boolean' && reply.json.on !== state.chatOn) {
          state.chatOn = reply.json.on;
          showChatState();
        }
      }
    } finally {
      chatBusy = false;
    }
  }

  try { $('name').value = localStorage.getItem('lumenhall.name') || ''; } catch (e) { /* no storage */ }

  async function send() {
    const text = $('message').value.trim();
    if (!text) return;
    const name = $('name').value.trim();
    try { localStorage.setItem('lumenhall.name', name); } catch (e) { /* no storage */ }
    $('send').disabled = true;
    const reply = await Lumen.call('POST', `${api}/chat`, { name, text, listener: me });
    $('send').disabled = false;
    if (reply.status === 200) {
      $('message').value = '';
      $('sendStatus').textContent = '';
      pollChat();
    } else {
      $('sendStatus').textContent = Lumen.errorText(reply, 'That did not send. Try again.');
    }
  }

  $('chatForm').addEventListener('submit', (event) => { event.preventDefault(); send(); });
  $('message').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      send();
    }
  });

  // ----- earlier services -----

  async function loadEarlier() {
    const reply = await Lumen.call('GET', `${api}/recordings`);
    if (reply.status !== 200) {
      $('earlierNote').textContent = 'Could not load the earlier services. Reload the page to try again.';
      return [];
    }
    const recs = reply.json.recordings || [];
    if (!replayId) {
      const list = $('services');
      list.replaceChildren();
      for (const rec of recs) {
        const item = Lumen.el('li');
        const link = Lumen.el('a', rec.title || Lumen.when(rec.startedAt), 'title');
        link.href = `/c/${slug}?r=${rec.id}`;
        const details = rec.file && rec.when ? `recorded ${rec.when}` : Lumen.when(rec.startedAt);
        item.append(link, Lumen.el('p', `${details} - ${Lumen.minutes(rec.seconds)}`, 'dim'));
        list.append(item);
      }
      $('earlierNote').textContent = recs.length ? '' : 'Earlier services will show up here.';
      showLastService(recs[0]);
    }
    return recs;
  }

  // The website player, while nothing is live: the newest earlier service to listen to.
  function showLastService(rec) {
    const box = $('lastService');
    box.hidden = !(embed && rec && !state.live && !player.url && !state.finished);
    if (box.hidden) return;
    const link = Lumen.el('a', rec.title || Lumen.when(rec.startedAt), 'title');
    link.href = `/c/${slug}?r=${rec.id}&embed=1${document.body.classList.contains('light') ? '&theme=light' : ''}`;
    const details = rec.file && rec.when ? `recorded ${rec.when}` : Lumen.when(rec.startedAt);
    const line = Lumen.el('p');
    line.append('Listen to the last service: ', link);
    box.replaceChildren(line, Lumen.el('p', `${details} - ${Lumen.minutes(rec.seconds)}`, 'dim'));
  }

  // A service left out of the list may be hidden from it (its link still plays) or deleted.
  async function stillThere() {
    for (const url of [`/replay/${slug}/${replayId}.m3u8`, `/file/${slug}/${replayId}`]) {
      try {
        const reply = await fetch(url, { method: 'HEAD', cache: 'no-store' });
        if (reply.ok) {
          if (url.startsWith('/file/')) state.replay = { file: true };
          return true;
        }
        if (reply.status !== 404) return true; // not a clear "gone": let Play try
      } catch (e) {
        return true;
      }
    }
    return false;
  }

  function showGone() {
    state.gone = true;
    $('title').textContent = 'This service is no longer available.';
    document.title = `${$('title').textContent} - ${churchName}`;
    $('status').textContent = '';
    $('player').hidden = true; // nothing to play here
    $('allServices').hidden = true;
    play.hidden = true;
    note.textContent = '';
    const link = Lumen.el('a', `${churchName}: earlier services and the live broadcast`);
    link.href = `/c/${slug}${embed ? '?embed=1' : ''}`;
    $('status').append(link);
  }

  async function setUpReplay() {
    $('seek').hidden = false;
    $('allServices').hidden = false;
    play.hidden = false;
    $('chat').hidden = true;
    $('earlier').hidden = true;
    const recs = await loadEarlier();
    const rec = recs.find((r) => r.id === replayId) || null;
    state.replay = rec;
    if (!rec && !(await stillThere())) {
      showGone();
      return;
    }
    $('title').textContent = rec ? (rec.title || Lumen.when(rec.startedAt)) : 'An earlier service';
    document.title = `${$('title').textContent} - ${churchName}`;
    if (rec) seekBar.reset(rec.seconds);
    note.textContent = 'Press Play to listen from the start.';
    seekBar.show();
    pollStatus();
  }

  $('fullPage').href = `/c/${slug}${replayId ? `?r=${replayId}` : ''}`;
  if (replayId) {
    setUpReplay();
    setInterval(pollStatus, STATUS_EVERY_MS * 4);
  } else {
    pollStatus();
    setInterval(pollStatus, STATUS_EVERY_MS);
    setInterval(pollChat, CHAT_EVERY_MS);
    setInterval(() => { if (!state.live) loadEarlier(); }, LIST_EVERY_MS);
  }
  // For tests and for curious listeners' consoles.
  window.lumenhall = { player, state, listener: me };
})();
