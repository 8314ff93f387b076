// Settings the interface keeps for itself in the web views' local storage, which all four
// windows share. A window hears its own changes through a same-window event; other windows
// hear language and theme changes through the storage event (the controller layout is read
// once per page start and then follows only its own window).

export const LOCALE = Object.freeze({
  key: 'kvx.locale',
  values: Object.freeze(['en', 'es', 'fr', 'de', 'da']),
  fallback: 'en',
  event: 'kvx-locale-change',
  // A value another window stored that is not a language is ignored, not reset.
  otherWindows: 'keep-unknown',
});

export const THEME = Object.freeze({
  key: 'kvx.theme',
  values: Object.freeze(['midnight', 'pitch', 'gold', 'glass']),
  fallback: 'midnight',
  event: 'kvx-theme-change',
  otherWindows: 'reread',
});

export const PAD_LAYOUT = Object.freeze({
  key: 'kvx.padLayout',
  values: Object.freeze(['auto', 'playstation', 'xbox']),
  fallback: 'auto',
  event: 'kvx-pad-layout',
  otherWindows: 'ignore',
});

function storage() {
  // Reading window.localStorage itself throws where storage is denied.
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored value, or the setting's default when it is missing, unreadable or not listed. */
export function readSetting(setting) {
  let value = null;
  try {
    value = storage()?.getItem(setting.key) ?? null;
  } catch {
    value = null;
  }
  return setting.values.includes(value) ? value : setting.fallback;
}

/**
 * Stores a value (a storage failure is ignored) and tells the rest of this page.
 * `origin` lets the writer skip its own announcement, so a write that could not be stored
 * still holds in the view that made it. Answers false for a value the setting does not list.
 */
export function writeSetting(setting, value, origin = null) {
  if (!setting.values.includes(value)) return false;
  try {
    storage()?.setItem(setting.key, value);
  } catch {
    // Storage full or denied: the value still holds in this view until the page reloads.
  }
  window.dispatchEvent(new CustomEvent(setting.event, { detail: { value, origin } }));
  return true;
}

/**
 * Calls `onChange(value)` whenever the setting may have changed for this window; answers the
 * function that stops following. Changes announced with `origin` are not reported back to it.
 */
export function followSetting(setting, onChange, origin = null) {
  const sameWindow = (event) => {
    if (origin !== null && event.detail?.origin === origin) return;
    onChange(readSetting(setting));
  };
  const otherWindow = (event) => {
    // A null key means the whole storage was cleared.
    if (event.key !== null && event.key !== setting.key) return;
    if (setting.otherWindows === 'keep-unknown') {
      if (setting.values.includes(event.newValue)) onChange(event.newValue);
    } else {
      onChange(readSetting(setting));
    }
  };
  window.addEventListener(setting.event, sameWindow);
  if (setting.otherWindows !== 'ignore') window.addEventListener('storage', otherWindow);
  return () => {
    window.removeEventListener(setting.event, sameWindow);
    window.removeEventListener('storage', otherWindow);
  };
}
