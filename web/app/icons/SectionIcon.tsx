import {
  IconCalendar,
  IconChecklist,
  IconChartDots3,
  IconFileText,
  IconFolders,
  IconHistory,
  IconInfoCircle,
  IconLink,
  IconListTree,
  IconPlus,
  IconTag,
  type Icon,
} from "@tabler/icons-react";

// The picture each section's registry entry names, drawn in the docks, on Home and in the layout page.
const icons: Record<string, Icon> = {
  FolderTree: IconFolders,
  Tag: IconTag,
  ListTree: IconListTree,
  Link: IconLink,
  Network: IconChartDots3,
  Plus: IconPlus,
  CheckSquare: IconChecklist,
  Calendar: IconCalendar,
  FileText: IconFileText,
  History: IconHistory,
  Info: IconInfoCircle,
};

export function SectionIcon({ name, size = 14 }: { name: string; size?: number }) {
  const Glyph = icons[name] ?? IconFileText;
  return <Glyph size={size} stroke={1.6} />;
}
