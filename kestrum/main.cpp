// kestrum-host: parses the command line and runs the command. Start-up failures (a missing
// dictionary, a database that cannot be opened) end the program with their message.
#include <iostream>

#include "kestrum/automation/AutomationServer.h"
#include "kestrum/automation/ErrorReport.h"
#include "kestrum/automation/HostContext.h"
#include "kestrum/database/RelationTable.h"
#include "kestrum/modules/ModuleHost.h"
#include "kestrum/modules/ModuleListing.h"
#include "kestrum/screen/RunScreen.h"
#include "kestrum/settings/CommandLine.h"
#include "kestrum/settings/Translation.h"
#include "kestrum/system/Process.h"
#include "kestrum/tools/Tools.h"

namespace {

// The host with its screen: the database, the automation server and the modules are set up
// and listed, then the screen serves the windows until the user quits.
int Serve(const kestrum::Invocation& invocation) {
    const kestrum::Settings& settings = invocation.settings;
    auto codes = kestrum::InputCodes::Load(settings.pinyinDictionary, settings.wubiDictionary,
                                           settings.codesCache);
    // A table this login may not create, or may not read yet, is the administrator's to see
    // to: the host says so, in the terminal and on its start page, and serves the shelf all
    // the same.
    std::string problem;
    try {
        const kestrum::SetupReport database = kestrum::SetUpDatabase(
            {settings.database, settings.busyTimeoutMs, settings.graceMs}, *codes);
        std::cout << "Database: " << database.database << " (" << database.relations << " relations"
                  << (database.createdTable ? ", created now" : "") << ")\n";
    } catch (const kestrum::RelationTableUnavailable& unavailable) {
        problem = unavailable.what();
        std::cout << problem << '\n';
    }

    auto context = std::make_shared<kestrum::HostContext>(settings, codes);
    context->SetDatabaseProblem(problem);
    // Asked once now, so that the start page can say from the first picture on whether the
    // window is read-only because of the database.
    context->Rights();
    if (problem.empty() && context->ModifyRefusedByDatabase())
        std::cout << kestrum::kReadOnlyNote << '\n';
    kestrum::RouteErrorReport(context);
    // The automation classes must be registered before any module is loaded.
    kestrum::AutomationServer server(context);
    kestrum::ModuleHost modules(
        [&](const std::string& message) { context->Present().ReportError(message); });
    modules.LoadFolder(settings.modulesFolder);
    kestrum::PrintModules(modules, settings.modulesFolder, std::cout);
    // Every window is freed before `modules` unloads the libraries on the way out.
    return kestrum::screen::RunScreen(*context, modules, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments as UTF-8 on every platform (Windows hands main its ANSI code page).
    kestrum::system::ProgramArguments arguments(argc, argv);
    const kestrum::HostPaths paths = kestrum::HostPaths::FromEnvironment();
    // The messages speak the user's language from the command line's errors on.
    kestrum::StartTranslation(kestrum::CatalogueFolder(paths));
    kestrum::ParseResult parsed =
        kestrum::ParseCommandLine(arguments.Argc(), arguments.Argv(), paths, std::cout, std::cerr);
    if (!parsed.invocation) return parsed.exitCode;
    // The host's cache folder is the user's alone from its first making on: the input codes'
    // tables lie there, and so does the page that opens the screen where the session has no
    // runtime folder. A cache that cannot be made costs only the next start's time.
    std::error_code noCache;
    kestrum::CreatePrivateFolders(parsed.invocation->settings.codesCache, noCache);
    try {
        switch (parsed.invocation->command) {
            case kestrum::Command::Codes:
                return kestrum::RunCodes(*parsed.invocation, std::cout);
            case kestrum::Command::InitDb:
                return kestrum::RunInitDb(*parsed.invocation, std::cout);
            case kestrum::Command::Check:
                return kestrum::RunCheck(*parsed.invocation, std::cout, std::cerr);
            case kestrum::Command::Export:
                return kestrum::RunExport(*parsed.invocation, std::cout, std::cerr);
            case kestrum::Command::Import:
                return kestrum::RunImport(*parsed.invocation, std::cout, std::cerr,
                                          kestrum::system::StandardErrorIsTerminal());
            case kestrum::Command::Backup:
                return kestrum::RunBackup(*parsed.invocation, std::cout, std::cerr);
            case kestrum::Command::History:
                return kestrum::RunHistory(*parsed.invocation, std::cout, std::cerr);
            case kestrum::Command::UndoImport:
                return kestrum::RunUndoImport(*parsed.invocation, std::cout, std::cerr);
            case kestrum::Command::Modules:
                return kestrum::ListModules(parsed.invocation->settings.modulesFolder, std::cout);
            case kestrum::Command::Serve:
                return Serve(*parsed.invocation);
        }
    } catch (const std::exception& error) {
        std::cerr << "kestrum-host: " << error.what() << '\n';
        return 1;
    }
    return 1;
}
