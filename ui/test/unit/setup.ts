// The parts the window loads after its first paint are loaded before each file's tests, as the window has them by
// the time anyone works in it; later.test.tsx covers drawing one before its code is in.
import { beforeAll } from "vitest";
import { loadLater } from "../../src/later";

beforeAll(() => loadLater());
