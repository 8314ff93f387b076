// The notice strip. Only its root for now: its content comes with the view's own work.

export function ToastView() {
  return <section class="view-root toast" />;
}
