// The tab's standing with the host. The address the host prints carries its token in the
// fragment (#token=...), which a browser never sends to a server nor puts in a Referer. The
// page takes the token out of the address bar at once, trades it for the tab secret (this
// tab's own, issued to the tab's name), and keeps both in the tab's session storage: other ports of
// this machine cannot read them there, and a reload keeps them. Every request of the page
// goes through hostFetch, which sends the secret and the name in request headers and no
// cookies.

const SECRET_STORE = 'kestrum.tab-secret';
const NAME_STORE = 'kestrum.tab-name';
let secret = null;

function stored(key) {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    sessionStorage.setItem(key, value);
  } catch {
    // Storage is off: the secret and the name last as long as the page.
  }
}

// This tab's name for the host, on every request: the host takes input from one tab only,
// the one that claimed the screen last (ScreenModel::Claim), and the tab's secret goes with
// this name only.
const TAB = stored(NAME_STORE) ?? [...crypto.getRandomValues(new Uint8Array(16))]
  .map((b) => b.toString(16).padStart(2, '0')).join('');
store(NAME_STORE, TAB);

function tokenOfAddress() {
  return new URLSearchParams(location.hash.slice(1)).get('token');
}

// Opens the tab with the host: from the token of the address when it has one (the address bar
// keeps no token afterwards), else with the tab secret this tab already holds. Resolves false
// when neither lets the page in; rejects when the host cannot be reached.
export async function openTab() {
  const token = tokenOfAddress();
  if (token === null) {
    secret = stored(SECRET_STORE);
    return secret !== null;
  }
  history.replaceState(null, '', location.pathname + location.search);
  const res = await fetch('/api/tab', {
    method: 'POST',
    credentials: 'omit',
    cache: 'no-store',
    headers: { 'Content-Type': 'application/json', 'Kestrum-Token': token, 'Kestrum-Tab-Name': TAB },
    body: '{}',
  });
  if (!res.ok) return false;
  secret = (await res.json()).secret;
  store(SECRET_STORE, secret);
  return true;
}

// fetch, with the tab's secret and name.
export function hostFetch(path, options = {}) {
  const headers = new Headers(options.headers || {});
  if (secret) headers.set('Kestrum-Tab-Secret', secret);
  headers.set('Kestrum-Tab-Name', TAB);
  return fetch(path, { ...options, headers, credentials: 'omit', cache: 'no-store' });
}

// The printed address opened again in this tab changes only the fragment, which loads
// nothing: start afresh with its token.
window.addEventListener('hashchange', () => {
  if (tokenOfAddress() !== null) location.reload();
});
