// The main dialog's play-URL export.
#include "lookout/core/app_paths.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/ui/dlg_export_url.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/url_export.h"

// Settings are read only after the dialog closes with its export result; every other result leaves
// before anything is collected or written. The path comes from app_paths, not from the dialog.
void CMainDlg::AdvanceExportUrlToFile(int mode, const std::vector<std::string>& files) {
  CDlgAdvanceExportUrl settings(services_.clock, services_.prompts, this);
  if (services_.modal.run(settings) != CDlgAdvanceExportUrl::k_export) return;
  Url_Export_Options options;
  options.mode = mode;
  options.path = app_paths().exportFile;
  options.use_time = settings.use_time();
  options.begin = settings.begin_time();
  options.end = settings.end_time();
  options.use_keyword = settings.use_keyword();
  options.keyword = settings.keyword();
  options.type = settings.export_type();
  KX_LOG_DEBUG(class_logger(), "AdvanceExportUrlToFile: isUseTime=" << options.use_time << ", begin_tm="
                                   << options.begin << ", end_tm=" << options.end << ", isUseKeyword="
                                   << options.use_keyword << ", wstrKeyword=" << options.keyword
                                   << ", exportType=" << options.type);

  // Without a movie page the caller's files are used whatever the mode, so modes 0 and 1 depend on
  // the page to fill the list.
  const std::vector<std::string> list = movie_ ? movie_->CollectExportFiles(mode, files) : files;
  // The accessor may be unset or return null at shutdown. The lookup then answers with a default
  // record carrying only the path.
  CSeedFileManager* seeds = core_.movie.seeds ? core_.movie.seeds() : nullptr;
  const auto lookup = [seeds](const std::string& path) {
    if (seeds != nullptr) return seeds->get_seed_file_info(path);
    SeedFileRecord none;
    none.path = path;
    return none;
  };
  // A failed write ends here, so the desktop is not asked to open an unwritten or partial file.
  if (!Url_Export::write(options, list, lookup)) return;
  // Handed to the desktop as a file, never as a command line.
  KX_LOG_DEBUG(class_logger(), "cmd=" << options.path);
  services_.opener.open_file(options.path);
}
