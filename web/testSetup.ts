import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Testing Library unmounts after each test on its own only with global test functions.
afterEach(() => cleanup());

// Waiting for what a test checks gets more than the default second: on a machine busy with
// builds, a large popover such as the emoji picker can take longer to render.
configure({ asyncUtilTimeout: 5_000 });
