// What every view stands on: the theme and language in force, and the view the window asked for.

import { useLayoutEffect } from 'preact/hooks';
import { setCurrentLocale } from '../i18n/index.js';
import { LauncherView } from '../views/LauncherView.jsx';
import { MissingView } from '../views/MissingView.jsx';
import { OverlayView } from '../views/OverlayView.jsx';
import { ToastView } from '../views/ToastView.jsx';
import { useSetting } from './hooks.js';
import { LOCALE, THEME } from './settings.js';

const ROOT_VIEWS = Object.freeze({
  launcher: LauncherView,
  overlay: OverlayView,
  missing: MissingView,
  toast: ToastView,
});

export function Shell({ view }) {
  const [theme] = useSetting(THEME);
  const [locale] = useSetting(LOCALE);
  // Set before the children render, so every text of this render is in the new language.
  setCurrentLocale(locale);

  useLayoutEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);
  useLayoutEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const Root = ROOT_VIEWS[view] ?? LauncherView;
  return <Root />;
}
