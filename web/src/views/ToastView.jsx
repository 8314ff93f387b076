// The notice strip: the last notice the core sent with "toast", nothing before the first. A
// notice of the shown one's identity updates the strip in place; any other enters it anew. The
// core hides the window when the notice's time is up, so the strip never clears itself. Long
// texts step the strip's type down until the notice fits the window.
import { Fragment } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fitSteps } from '../shared/fitSteps.js';
import { coreEvents } from '../shell/coreEvents.js';
import { useCoreEvent } from '../shell/hooks.js';
import { Gem } from './overlay/Cards.jsx';
import { noticeIdentity, noticeLayout } from './toast/logic.js';

/** How many steps the type may shrink by before a notice is left as it is. */
export const FIT_STEPS = 6;

function Piece({ piece }) {
  if ('bold' in piece) return <strong>{piece.bold}</strong>;
  if ('gem' in piece) {
    return (
      <span class="toast-gem">
        <Gem />
        {piece.gem}
      </span>
    );
  }
  if ('label' in piece) return <span class="toast-label">{piece.label}</span>;
  if ('aside' in piece) return <span class="toast-aside">{piece.aside}</span>;
  if ('check' in piece) {
    return (
      <span class="toast-check" aria-hidden="true">
        ✓
      </span>
    );
  }
  return <span>{piece.text}</span>;
}

/** The pieces of a title or line, a space between each two. */
function Pieces({ pieces }) {
  return pieces.map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && ' '}
      <Piece piece={piece} />
    </Fragment>
  ));
}

export function ToastView() {
  const [shown, setShown] = useState(/** @type {{ notice: object, identity: string, entry: number } | null} */ (null));
  useCoreEvent(coreEvents.onToast, (notice) => {
    const identity = noticeIdentity(notice);
    setShown((previous) => ({
      notice,
      identity,
      // The entry number keys the strip: a new identity mounts it again, which replays its entrance.
      entry: previous && previous.identity === identity ? previous.entry : (previous?.entry ?? 0) + 1,
    }));
  });

  const strip = useRef(/** @type {HTMLDivElement | null} */ (null));
  // Every render (a new notice, another language) measures again from the full size.
  useLayoutEffect(() => {
    const element = strip.current;
    const text = element?.querySelector('.toast-text');
    if (!element || !text) return;
    // The text is centred in the strip, so it is its own height that must fit, not the strip's
    // scroll height (which counts only what hangs out below).
    const style = getComputedStyle(element);
    const room = element.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const overflows = () => text.getBoundingClientRect().height > room + 0.5 || element.scrollWidth > element.clientWidth + 1;
    fitSteps(element, FIT_STEPS, overflows);
  });

  if (!shown) return <section class="view-root toast" />;
  const layout = noticeLayout(shown.notice);
  return (
    <section class="view-root toast">
      <div
        key={shown.entry}
        ref={strip}
        class={`toast-strip tone-${layout.tone}`}
        data-kind={typeof shown.notice?.kind === 'string' ? shown.notice.kind : 'pack'}
        role={layout.role ?? undefined}
      >
        <span class="toast-mark" aria-hidden="true" />
        <div class="toast-text">
          <div class="toast-title">
            <Pieces pieces={layout.title} />
          </div>
          <div class="toast-line">
            <Pieces pieces={layout.line} />
          </div>
        </div>
      </div>
    </section>
  );
}
