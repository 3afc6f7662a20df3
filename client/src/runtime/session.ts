// The account session as the rest of the client sees it. The account layer
// fills it from the stored "sessionid" at start and at sign-in/sign-out.
export interface SessionState {
  /** Session id, or null when signed out. */
  id: string | null;
  signedIn: boolean;
  /** The account record's user id; 0 until the account options are loaded. */
  userId: number;
  /** Set when the stored session turned out to be refused by the service. */
  invalid: boolean;
}

export const session: SessionState = { id: null, signedIn: false, userId: 0, invalid: false };

type SessionListener = (state: Readonly<SessionState>) => void;
const listeners = new Set<SessionListener>();

/**
 * Called after every sign-in and sign-out (the lists switch between the local
 * files and the account's lists here). Returns the unsubscribe function.
 */
export function onSessionChange(listener: SessionListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener(session);
    } catch (error) {
      console.error("session listener failed", error);
    }
  }
}

export function signIn(id: string): void {
  const changed = session.id !== id || !session.signedIn;
  session.id = id;
  session.signedIn = true;
  if (changed) notify();
}

export function signOutLocally(): void {
  const changed = session.signedIn;
  session.id = null;
  session.signedIn = false;
  session.userId = 0;
  if (changed) notify();
}
