#pragma once
// Qt's own Chinese texts: the standard buttons of message boxes read "确定"
// and "取消" instead of "OK" and "Cancel".
#include <filesystem>
#include <vector>

class QCoreApplication;

namespace veltrane::ui {

// The file of Qt's own texts the program loads.
inline constexpr const char* kQtTranslationFile = "qtbase_zh_CN.qm";

// Where the file is looked for, in this order: the folder "translations"
// beside the executable (where the Windows zip puts it), then Qt's own
// translations folder (Debian's qt6-translations-l10n).
std::vector<std::filesystem::path> qt_translation_places(const std::filesystem::path& executable_folder);

// Installs the first of those files that loads; gives false, with the places
// tried in the diagnostics log, when none does. The texts stay installed for
// the life of `app`.
bool install_qt_translation(QCoreApplication& app, const std::filesystem::path& executable_folder);

}  // namespace veltrane::ui
