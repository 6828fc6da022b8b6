#include "ui/qt_translation.hpp"

#include <string>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include "util/files.hpp"
#include "util/log.hpp"
#include "util/resources.hpp"

namespace veltrane::ui {

namespace fs = std::filesystem;

std::vector<fs::path> qt_translation_places(const fs::path& executable_folder) {
  std::vector<fs::path> places;
  if (!executable_folder.empty()) places.push_back(executable_folder / resources::kTranslationsFolder / kQtTranslationFile);
  const QString qt_folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!qt_folder.isEmpty()) places.push_back(fs::path(qt_folder.toStdU16String()) / kQtTranslationFile);
  return places;
}

bool install_qt_translation(QCoreApplication& app, const fs::path& executable_folder) {
  std::string tried;
  for (const fs::path& place : qt_translation_places(executable_folder)) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromStdU16String(place.u16string())) && QCoreApplication::installTranslator(translator)) {
      return true;
    }
    delete translator;
    tried += (tried.empty() ? "" : ", ") + path_to_utf8(place);
  }
  log::warning("translation", "Qt's Chinese texts not found (tried " + tried + "); standard buttons stay in English");
  return false;
}

}  // namespace veltrane::ui
