import "./base.css";
import { registerEnsureDailyNote } from "../actions/daily";
import { registerConfigAppliers, useConfigStore } from "../stores/configStore";
import { registerWritingStats } from "../stores/writingStats";
import { applyEditorFont, applyUiFont, loadFontFaces } from "../fonts/fonts";
import { dailyNoteTemplates } from "../../editor/templates/templates";
import { ensureDailyNote, registerDailyTemplates } from "../actions/dailyNote";
import { add, baseline, hydrate, record } from "../stores/writingStatsStore";
import { applyTheme, followSystemScheme } from "./applyTheme";

// Connects the appearance and writing statistics modules to the configuration and notes stores.

registerConfigAppliers({
  applyTheme,
  applyInterfaceFont: applyUiFont,
  applyNoteFont: (id) => {
    void loadFontFaces(id);
    applyEditorFont(id);
  },
  setWritingDays: hydrate,
});
registerWritingStats({ setBaseline: baseline, recordSave: record, addCaptured: add });
registerEnsureDailyNote(ensureDailyNote);
registerDailyTemplates(dailyNoteTemplates);
followSystemScheme(() => useConfigStore.getState().config.theme);
