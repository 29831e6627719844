import { z } from "zod";

// The page runs under `script-src 'self'`, which forbids building functions from text; zod must
// not try its compiled fast path.
z.config({ jitless: true });

export { z };
