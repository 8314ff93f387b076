// The "Buy next" side panel. Only its root for now: its content comes with the view's own work.

export function MissingView() {
  return <aside class="view-root missing" />;
}
