// The church's page: sign in with the booth code, then the church's earlier services with a
// player each and the booth's own actions (rename, hide or show, keep, download, copy link,
// delete), and the code that puts the player on the church's website.
//
// The booth code travels only in the "x-booth-code" header of fetch calls and is kept only in
// sessionStorage (gone when the tab closes): never in an address, never in the page's HTML.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const CODE_KEY = 'lumenhall.boothCode';
  const session = { code: '', slug: '', name: '' };
  let playingId = '';

  function storedCode() {
    try { return sessionStorage.getItem(CODE_KEY) || ''; } catch (e) { return ''; }
  }

  function storeCode(code) {
    try {
      if (code) sessionStorage.setItem(CODE_KEY, code);
      else sessionStorage.removeItem(CODE_KEY);
    } catch (e) { /* no storage: the code lives only in this page's memory */ }
  }

  function booth(method, path, body) {
    return Lumen.call(method, `/api/booth/${session.slug}${path}`, body, { 'x-booth-code': session.code });
  }

  // ----- signing in and out -----

  async function signIn(code, quiet) {
    $('signinButton').disabled = true;
    $('signinStatus').textContent = quiet ? '' : 'Signing in...';
    const reply = await Lumen.call('POST', '/api/booth/login', undefined, { 'x-booth-code': code });
    $('signinButton').disabled = false;
    if (reply.status !== 200 || !reply.json.church) {
      storeCode('');
      $('signinStatus').textContent = reply.status === 0
        ? 'Could not reach the service. Check the internet and try again.'
        : 'That booth code is not right. Check it with whoever runs the booth, then try again.';
      $('code').focus();
      return;
    }
    session.code = code;
    session.slug = reply.json.church.slug;
    session.name = reply.json.church.name;
    storeCode(code);
    $('code').value = '';
    $('signinStatus').textContent = '';
    $('signin').hidden = true;
    $('services').hidden = false;
    $('embed').hidden = false;
    $('signout').hidden = false;
    $('churchName').textContent = session.name;
    document.title = `${session.name} - church page`;
    showSnippet();
    load();
  }

  function signOut(message) {
    player.stop();
    playingId = '';
    session.code = session.slug = session.name = '';
    storeCode('');
    $('recordings').replaceChildren();
    $('services').hidden = true;
    $('embed').hidden = true;
    $('signout').hidden = true;
    $('signin').hidden = false;
    $('churchName').textContent = 'Lumenhall';
    $('signinStatus').textContent = message || '';
    $('code').focus();
  }

  $('signinForm').addEventListener('submit', (event) => {
    event.preventDefault();
    const code = $('code').value.trim();
    if (!code) {
      $('signinStatus').textContent = 'Type your booth code first.';
      return;
    }
    signIn(code, false);
  });
  $('signout').addEventListener('click', () => signOut('Signed out.'));
  $('refresh').addEventListener('click', () => load());

  // ----- the list -----

  function details(rec) {
    const hidden = rec.hidden ? '  -  hidden from listeners' : '';
    if (rec.uploaded) {
      return `${Lumen.minutes(rec.seconds)}  -  uploaded  -  recorded ${rec.when}${hidden}`;
    }
    return `${Lumen.when(rec.startedAt)}  -  ${Lumen.minutes(rec.seconds)}  -  ${Lumen.count(rec.unique, 'listener')}  -  ` +
      `${rec.peak} at once  -  ${Lumen.count(rec.hearts, 'heart')}${hidden}`;
  }

  function expiry(rec) {
    if (rec.keep) return 'Kept forever.';
    if (rec.deletesAt > 0) return `Deletes itself ${Lumen.date(rec.deletesAt)}. Press Keep forever to save it.`;
    return '';
  }

  function button(text, onClick, className) {
    const b = Lumen.el('button', text, className);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  async function load() {
    $('refresh').disabled = true;
    $('listStatus').textContent = 'Loading...';
    const reply = await booth('GET', '/recordings');
    $('refresh').disabled = false;
    if (reply.status === 401 || reply.status === 403) {
      signOut('The booth code was refused. Sign in again.');
      return;
    }
    if (reply.status !== 200) {
      $('listStatus').textContent = 'Could not load the list. Check the internet, then press Refresh.';
      return;
    }
    const recs = (reply.json.recordings || []).filter((r) => !r.live);
    // The player stays while the rows are made again.
    $('services').append($('playerBox'));
    const list = $('recordings');
    list.replaceChildren(...recs.map(row));
    const n = recs.length;
    $('listStatus').textContent = n === 0 ? 'Services will show up here after you broadcast.'
      : `${n} ${n === 1 ? 'service' : 'services'}. Newest first.`;
    const playing = playingId && list.querySelector(`li[data-id="${playingId}"]`);
    if (playing) playing.append($('playerBox'));
    else if (playingId) stopPlaying();
  }

  function row(rec) {
    const item = Lumen.el('li');
    item.dataset.id = rec.id;
    const title = rec.title || Lumen.when(rec.startedAt);
    item.append(Lumen.el('h3', title, 'title'), Lumen.el('p', details(rec), 'dim'),
      Lumen.el('p', expiry(rec), rec.keep ? 'kept' : 'dim'));

    // Three groups: listening, the everyday changes, and Delete on its own in its danger look.
    const actions = Lumen.el('div', null, 'actions');
    const listen = Lumen.el('div', null, 'group');
    const changes = Lumen.el('div', null, 'group');
    listen.append(button('Play', () => startPlaying(rec), 'primary'));
    changes.append(button('Rename', () => rename(item, rec)));
    changes.append(button(rec.hidden ? 'Show to listeners' : 'Hide from listeners',
      () => change(rec.id, 'hidden', !rec.hidden)));
    changes.append(button(rec.keep ? 'Kept forever (undo)' : 'Keep forever',
      () => change(rec.id, 'keep', !rec.keep), rec.keep ? 'on' : ''));
    if (rec.file) {
      const link = Lumen.el('a', 'Download', 'button');
      link.href = `/file/${session.slug}/${rec.id}?download=1`;
      listen.append(link);
    } else {
      listen.append(button('Make a download file', (event) => {
        event.currentTarget.disabled = true;
        event.currentTarget.textContent = 'Making the file...';
        makeFile(rec.id);
      }));
    }
    listen.append(button('Copy link', (event) => copyLink(event.currentTarget, rec.id)));
    const del = button('Delete', () => {
      if (!del.classList.contains('danger')) {
        del.classList.replace('delete', 'danger');
        del.textContent = 'Really delete? Press again';
        return;
      }
      del.disabled = true;
      del.textContent = 'Deleting...';
      change(rec.id, 'remove', true);
    }, 'delete');
    actions.append(listen, changes, del);
    item.append(actions);
    return item;
  }

  async function change(id, key, value) {
    $('listStatus').textContent = 'Saving...';
    const reply = await booth('POST', '/recording', { id, [key]: value });
    if (reply.status === 200) {
      if (key === 'remove' && id === playingId) stopPlaying();
      load();
    } else {
      $('listStatus').textContent = Lumen.errorText(reply, 'Did not save. Check the internet and try again.');
    }
  }

  async function makeFile(id) {
    const reply = await booth('POST', '/recording', { id, file: true });
    if (reply.status !== 200) {
      $('listStatus').textContent = Lumen.errorText(reply, 'The file could not be made. Try again.');
      load();
      return;
    }
    $('listStatus').textContent = 'Making the download file. It is ready in a moment.';
    // Look again until the file is there (a long service takes a few seconds).
    for (let i = 0; i < 40; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const list = await booth('GET', '/recordings');
      const rec = list.status === 200 && (list.json.recordings || []).find((r) => r.id === id);
      if (rec && rec.file) break;
    }
    load();
  }

  function rename(item, rec) {
    if (item.querySelector('.rename-row')) return;
    const rowBox = Lumen.el('div', null, 'rename-row');
    const input = Lumen.el('input');
    input.type = 'text';
    input.maxLength = 80;
    input.value = rec.title;
    input.id = `rename-${rec.id}`;
    const label = Lumen.el('label', 'Name this service:');
    label.htmlFor = input.id;
    const save = () => change(rec.id, 'title', input.value.trim().slice(0, 80));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') save();
      if (event.key === 'Escape') { label.remove(); rowBox.remove(); }
    });
    rowBox.append(input, button('Save name', save, 'primary'),
      button('Cancel', () => { label.remove(); rowBox.remove(); }));
    item.querySelector('.actions').after(label, rowBox);
    input.focus();
  }

  async function copyLink(target, id) {
    const link = `${location.origin}/c/${session.slug}?r=${id}`;
    try {
      await navigator.clipboard.writeText(link);
      target.textContent = 'Copied!';
    } catch (e) {
      $('listStatus').textContent = `The link: ${link}`;
    }
  }

  // ----- one player, under the service being played -----

  const audio = $('audio');
  const player = new Lumen.Player(audio, (what, message) => {
    if (what === 'playing') { $('pause').textContent = 'Pause'; $('playerNote').textContent = ''; }
    if (what === 'paused' || what === 'ended') $('pause').textContent = 'Play';
    if (what === 'waiting') $('playerNote').textContent = 'Loading the sound...';
    if (what === 'error') { $('pause').textContent = 'Play'; $('playerNote').textContent = message; }
  });

  function startPlaying(rec) {
    playingId = rec.id;
    const item = $('recordings').querySelector(`li[data-id="${rec.id}"]`);
    if (item) item.append($('playerBox'));
    $('playerBox').hidden = false;
    seekBar.reset(rec.seconds);
    if (rec.file) player.start(`/file/${session.slug}/${rec.id}`, 'file', 0);
    else player.start(`/replay/${session.slug}/${rec.id}.m3u8`, 'hls', 0);
    $('pause').focus();
  }

  function stopPlaying() {
    player.stop();
    playingId = '';
    $('playerBox').hidden = true;
  }

  $('pause').addEventListener('click', () => {
    if (audio.paused) player.playNow();
    else audio.pause();
  });

  const seekBar = new Lumen.SeekBar(audio, $('position'), $('time'), { canSeek: () => !!player.url });

  // ----- the player for the church's website -----

  function showSnippet() {
    const page = `${location.origin}/c/${session.slug}`;
    const title = `${session.name} - listen live`.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
    // A light website gets the light player.
    const light = $('themeLight').checked;
    $('snippet').value = `<iframe src="${page}?embed=1${light ? '&amp;theme=light' : ''}" title="${title}" ` +
      'width="100%" height="300" style="border:0;max-width:560px" allow="autoplay"></iframe>';
    $('listenLink').href = page;
    $('listenLink').textContent = page;
  }

  for (const choice of ['themeDark', 'themeLight']) {
    $(choice).addEventListener('change', () => { $('copyStatus').textContent = ''; showSnippet(); });
  }

  $('copySnippet').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('snippet').value);
      $('copyStatus').textContent = 'Copied. Paste it into your website.';
    } catch (e) {
      $('snippet').focus();
      $('snippet').select();
      $('copyStatus').textContent = 'Selected. Press Ctrl+C (or Cmd+C) to copy it.';
    }
  });

  // For tests and curious consoles; the code is not in it.
  window.lumenhall = { player };

  const saved = storedCode();
  if (saved) signIn(saved, true);
  else $('code').focus();
})();
