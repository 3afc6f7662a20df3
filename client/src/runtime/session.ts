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

export function signIn(id: string): void {
  session.id = id;
  session.signedIn = true;
}

export function signOutLocally(): void {
  session.id = null;
  session.signedIn = false;
  session.userId = 0;
}
