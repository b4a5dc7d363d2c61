import assert from 'node:assert/strict';
import { test } from 'node:test';
import { newRestartBudget, takeRestart } from '../src/restarts';

const second = 1000;

// Each case: when the server exited (ms), and whether it is started again each time.
const cases: { name: string; exits: number[]; restarted: boolean[] }[] = [
  {
    name: 'five quick exits are restarted, the sixth is not',
    exits: [0, 1, 2, 3, 4, 5].map((n) => n * second),
    restarted: [true, true, true, true, true, false],
  },
  {
    name: 'a restart older than the window no longer counts',
    exits: [0, 40, 80, 120, 160, 180, 181].map((n) => n * second),
    restarted: [true, true, true, true, true, true, false],
  },
  {
    name: 'a refused exit does not use up the budget for later',
    exits: [0, 1, 2, 3, 4, 5, 6, 180].map((n) => n * second),
    restarted: [true, true, true, true, true, false, false, true],
  },
  {
    name: 'exits far apart are always restarted',
    exits: [0, 200, 400, 600, 800, 1000, 1200].map((n) => n * second),
    restarted: [true, true, true, true, true, true, true],
  },
];

for (const { name, exits, restarted } of cases) {
  test(name, () => {
    const budget = newRestartBudget();
    assert.deepEqual(
      exits.map((at) => takeRestart(budget, at)),
      restarted,
    );
  });
}
