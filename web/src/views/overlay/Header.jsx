// The overlay's header: the brand (the window's handle in panel mode), the tracking pill, the
// recording pill, and the buttons for the "Buy next" panel, theme, help, support, closing and size.
import { translate as t } from '../../i18n/index.js';
import { BrandMark } from '../../shared/BrandMark.jsx';
import { Icon } from '../../shared/Icon.jsx';
import { SupportPopover } from '../../shared/SupportPopover.jsx';

export const MODES = Object.freeze(['panel', 'half', 'full']);

// The size switch's pictures: the overlay's share of a screen.
const MODE_SHAPES = {
  panel: 'M3 5h18v14H3zM5 7h7v6H5z',
  half: 'M3 5h18v14H3zM5 7h7v10H5z',
  full: 'M3 5h18v14H3zM5 7h14v10H5z',
};

/** The tracking pill's text. */
export function trackText(autoScan, session, page) {
  if (!autoScan) return t('track.off');
  if (session === 'in_ultimate_team' && page) return t('track.following', { set: page.set_name });
  return t(`session.${session}`);
}

export function Header({ mode, autoScan, session, page, passive, missingVisible, theme, onToggleScan, onToggleMissing, onTheme, onHelp, onClose, onMode }) {
  return (
    <>
      <div class="overlay-brand" title={mode === 'panel' ? t('overlay.dragHint') : undefined}>
        <BrandMark />
        <span class="product">Kestavo</span>
        <span class="kicker">{t('overlay.gallery')}</span>
      </div>
      <button type="button" class={`pill track-pill${autoScan ? ' is-live' : ''}`} title={t('track.hint')} aria-pressed={autoScan ? 'true' : 'false'} onClick={onToggleScan}>
        <span class="dot" aria-hidden="true" />
        <span>{trackText(autoScan, session, page)}</span>
      </button>
      {passive && (
        <span class="pill recording-pill" title={t('overlay.recordingHint')}>
          <span class="dot" aria-hidden="true" />
          {t('overlay.recording')}
        </span>
      )}
      <div class="header-actions">
        <button type="button" class="head-button" title={t('missing.toggleHint')} aria-pressed={missingVisible ? 'true' : 'false'} onClick={onToggleMissing}>
          {t('missing.toggle')}
        </button>
        <button type="button" class="head-button" title={t('overlay.theme')} onClick={onTheme}>
          {t(`theme.${theme}`)}
        </button>
        <button type="button" class="head-button" onClick={onHelp}>
          <Icon name="help" />
          <span>{t('overlay.help')}</span>
        </button>
        <SupportPopover />
        <button type="button" class="head-button close-button" title={t('overlay.closeHint')} aria-label={t('overlay.closeHint')} onClick={onClose}>
          <kbd>{t('overlay.keyEsc')}</kbd>
          <span class="close-or">{t('pad.holdViewShort')}</span>
          <Icon name="close" />
        </button>
        <div class="size-switch" role="group" aria-label={t('overlay.mode.title')}>
          {MODES.map((size) => (
            <button
              type="button"
              key={size}
              class={`size-button${mode === size ? ' is-current' : ''}`}
              title={t(`overlay.mode.${size}`)}
              aria-label={t(`overlay.mode.${size}`)}
              aria-pressed={mode === size ? 'true' : 'false'}
              onClick={() => onMode(size)}
            >
              <svg viewBox="0 0 24 24" aria-hidden="true">
                <path d={MODE_SHAPES[size]} />
              </svg>
            </button>
          ))}
        </div>
      </div>
    </>
  );
}
