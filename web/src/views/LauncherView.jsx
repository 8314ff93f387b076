// The main window's view. Only its root for now: its content comes with the view's own work.

export function LauncherView() {
  return <main class="view-root launcher" />;
}
