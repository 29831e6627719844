import { createElement } from "react";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import type { DialogContribution } from "../../app/ui/dialogRegistry";
import { LazyDialog } from "../../app/ui/FlagDialog";
import { FeedbackModal } from ".";

export const feedbackDialog: DialogContribution = {
  id: "feedback",
  open: () => useInterfaceStore.getState().setFeedbackOpen(true),
  overlay: () => createElement(LazyDialog, { when: (s) => s.feedbackOpen, children: createElement(FeedbackModal) }),
};
