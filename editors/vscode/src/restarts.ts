// How often a server that keeps exiting is started again before the
// extension gives up and says so.
export const RESTART_LIMIT = 5;
export const RESTART_WINDOW_MS = 3 * 60 * 1000;

export interface RestartBudget {
  limit: number;
  windowMs: number;
  /** When each restart still inside the window happened, oldest first. */
  restarts: number[];
}

export function newRestartBudget(limit = RESTART_LIMIT, windowMs = RESTART_WINDOW_MS): RestartBudget {
  return { limit, windowMs, restarts: [] };
}

/** Records a restart at `now` and says yes, or says no when the window already holds `limit` of them. */
export function takeRestart(budget: RestartBudget, now: number): boolean {
  while (budget.restarts.length > 0 && now - budget.restarts[0] >= budget.windowMs) budget.restarts.shift();
  if (budget.restarts.length >= budget.limit) return false;
  budget.restarts.push(now);
  return true;
}
