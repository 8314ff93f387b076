// The result of the last action: green for success, red for a failure, nothing while there is none.
import { errorText, translate as t } from '../../i18n/index.js';

/** A message's text in the language in force (messages keep their key, not their text). */
export function messageText(message) {
  if (!message) return '';
  return message.key ? t(message.key, message.values) : errorText(message.error);
}

export function MessageLine({ message }) {
  return (
    <p class={`message${message ? ` is-${message.kind}` : ''}`} role={message?.kind === 'error' ? 'alert' : 'status'}>
      {messageText(message)}
    </p>
  );
}
