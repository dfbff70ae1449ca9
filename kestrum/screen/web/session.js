// The tab's session with the host. The address the host prints carries its token in the
// fragment (#token=...), which a browser never sends to a server nor puts in a Referer. The
// page takes the token out of the address bar at once, trades it for a secret of this tab's
// own, and keeps the secret in the tab's session storage: other ports of this machine
// cannot read it there, and a reload keeps it. Every request of the page goes through
// hostFetch, which sends the secret in a request header and no cookies.

const STORE = 'kestrum.session';
let secret = null;

function stored() {
  try {
    return sessionStorage.getItem(STORE);
  } catch {
    return null;
  }
}

function store(value) {
  try {
    sessionStorage.setItem(STORE, value);
  } catch {
    // Storage is off: the secret lasts as long as the page.
  }
}

function tokenOfAddress() {
  return new URLSearchParams(location.hash.slice(1)).get('token');
}

// Starts the tab's session: from the token of the address when it has one (the address bar
// keeps no token afterwards), else from the secret this tab already holds. Resolves false
// when neither lets the page in; rejects when the host cannot be reached.
export async function startSession() {
  const token = tokenOfAddress();
  if (token === null) {
    secret = stored();
    return secret !== null;
  }
  history.replaceState(null, '', location.pathname + location.search);
  const res = await fetch('/api/session', {
    method: 'POST',
    credentials: 'omit',
    cache: 'no-store',
    headers: { 'Content-Type': 'application/json', 'Kestrum-Token': token },
    body: '{}',
  });
  if (!res.ok) return false;
  secret = (await res.json()).secret;
  store(secret);
  return true;
}

// fetch, with the tab's secret.
export function hostFetch(path, options = {}) {
  const headers = new Headers(options.headers || {});
  if (secret) headers.set('Kestrum-Session', secret);
  return fetch(path, { ...options, headers, credentials: 'omit', cache: 'no-store' });
}

// The printed address opened again in this tab changes only the fragment, which loads
// nothing: start afresh with its token.
window.addEventListener('hashchange', () => {
  if (tokenOfAddress() !== null) location.reload();
});
