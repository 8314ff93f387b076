// The overlay above the game. Only its root for now: its content comes with the view's own work.

export function OverlayView() {
  return <section class="view-root overlay" />;
}
