// How strong a new account password is, as the meter under the password field shows it. The rule
// counts only what a person can see at a glance: length first, then the kinds of characters.

export type StrengthScore = 1 | 2 | 3 | 4;

export const MIN_PASSWORD_LENGTH = 10;

const labels: Record<StrengthScore, string> = {
  1: "settings.account.strengthWeak",
  2: "settings.account.strengthFair",
  3: "settings.account.strengthGood",
  4: "settings.account.strengthStrong",
};

/** The score (1 weak to 4 strong) and the key of its label. */
export function passwordStrength(password: string): { score: StrengthScore; labelKey: string } {
  // Length in characters as the user typed them, not in UTF-16 units.
  if ([...password].length < MIN_PASSWORD_LENGTH) return { score: 1, labelKey: labels[1] };
  let count = 2;
  if (/[A-Z]/.test(password) && /[a-z]/.test(password)) count += 1;
  if (/[0-9]/.test(password)) count += 1;
  if (/[^A-Za-z0-9]/.test(password)) count += 1;
  const score: StrengthScore = count === 2 ? 2 : count === 5 ? 4 : 3;
  return { score, labelKey: labels[score] };
}

/** The colour of the meter's active bars for a score. */
export const strengthTone = (score: StrengthScore): "danger" | "warning" | "success" =>
  score === 1 ? "danger" : score === 2 ? "warning" : "success";
