// The support button of every top bar and its panel: where to get help, with the support page's
// address as a QR code for a phone and a button that opens it in the browser.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { translate as t } from '../i18n/index.js';
import { coreApi } from '../shell/coreApi.js';
import { SUPPORT_ADDRESS, SUPPORT_PATH } from '../shell/site.js';
import { Icon } from './Icon.jsx';
import { qrPath } from './qr.js';

const GAP = 10;
const EDGE = 8;
const QUIET = 4;

// Made the first time a panel opens, not in every view's first render.
let supportQr = /** @type {ReturnType<typeof qrPath> | null} */ (null);
const supportQrCode = () => (supportQr ??= qrPath(SUPPORT_ADDRESS));

export function SupportPopover() {
  const [open, setOpen] = useState(false);
  const button = useRef(null);
  const panel = useRef(null);

  // Below the button, right edges aligned, but never closer than EDGE to the window's right edge.
  useLayoutEffect(() => {
    if (!open || !panel.current || !button.current) return;
    const anchor = button.current.getBoundingClientRect();
    const width = panel.current.offsetWidth;
    const right = Math.min(anchor.right, document.documentElement.clientWidth - EDGE);
    panel.current.style.top = `${anchor.bottom + GAP}px`;
    panel.current.style.left = `${Math.max(EDGE, right - width)}px`;
  }, [open]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event) => {
      if (button.current?.contains(event.target) || panel.current?.contains(event.target)) return;
      setOpen(false);
    };
    // Escape closes the panel and goes no further: the view's own keys must not see it.
    const onKey = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setOpen(false);
    };
    window.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  return (
    <>
      <button
        ref={button}
        type="button"
        class={`support-button${open ? ' is-open' : ''}`}
        title={t('support.hint')}
        aria-expanded={open ? 'true' : 'false'}
        onClick={() => setOpen((was) => !was)}
      >
        <Icon name="support" />
        <span>{t('support.button')}</span>
      </button>
      {open && <SupportPanel panel={panel} />}
    </>
  );
}

function SupportPanel({ panel }) {
  const qr = supportQrCode();
  return (
    <div ref={panel} class="support-panel" role="dialog" aria-label={t('support.title')}>
      <h2>{t('support.title')}</h2>
      <p>{t('support.text')}</p>
      <svg
        class="support-qr"
        role="img"
        aria-label={t('support.qr')}
        viewBox={`${-QUIET} ${-QUIET} ${qr.size + 2 * QUIET} ${qr.size + 2 * QUIET}`}
        shape-rendering="crispEdges"
        data-modules={qr.size}
      >
        <rect x={-QUIET} y={-QUIET} width={qr.size + 2 * QUIET} height={qr.size + 2 * QUIET} fill="#ffffff" />
        <path d={qr.path} fill="#000000" />
      </svg>
      <p class="muted">{t('support.scan')}</p>
      <button type="button" class="button primary" onClick={() => coreApi.openSite(SUPPORT_PATH).catch(() => {})}>
        {t('support.open')}
      </button>
    </div>
  );
}
