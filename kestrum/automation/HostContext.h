// What the host's automation objects share: the current settings, the input codes and the
// presentation. The objects read the settings at every call, so a change reaches the next
// call. Used on the host's user-interface thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kestrum/automation/Presentation.h"
#include "kestrum/codes/InputCodes.h"
#include "kestrum/database/Database.h"
#include "kestrum/settings/Settings.h"

namespace kestrum {

// The right that enables the relation window's modify.
inline constexpr int kModifyRight = 1;

// The rights list without the code, other codes kept in their order ("1&&5" -> "5"). An item
// names a code as a number, as the module reads it: "01" is right 1.
std::string WithoutRight(const std::string& rights, int code);
bool HoldsRight(const std::string& rights, int code);

// The start page's line while the database refuses this login the modify right.
inline constexpr const char* kReadOnlyNote =
    "本登录在数据库中只有查看权限，亲属关系只能查看，不能修改（请管理员授权）。";

class HostContext {
  public:
    // A null presentation means the default one, on standard error.
    HostContext(Settings settings, std::shared_ptr<const InputCodes> codes,
                std::shared_ptr<Presentation> presentation = nullptr);
    ~HostContext();

    const Settings& CurrentSettings() const { return settings_; }
    void SetSettings(Settings settings);

    const InputCodes& Codes() const { return *codes_; }

    Presentation& Present() const { return *presentation_; }
    // Replaces the presentation (the screen installs its own); null restores the default.
    void SetPresentation(std::shared_ptr<Presentation> presentation);

    DatabaseSettings Database() const;
    // What setting up the database left to the administrator (RelationTableMissing's
    // sentence), for the start page; empty when nothing.
    const std::string& DatabaseProblem() const { return databaseProblem_; }
    void SetDatabaseProblem(std::string problem) { databaseProblem_ = std::move(problem); }

    // ---- The operator's rights: those of the settings, less what the database does not let
    // this login do. The settings can withhold a right, never grant one the database refuses.
    // Right 1 (modify) stays only while the login may update p_qsgx (LoginMayUpdateRelations);
    // the database has no say on the other codes. When the database cannot be asked, right 1
    // is withheld too: no window offers a change it cannot know to be allowed.
    std::string Rights();
    // Whether the database refused right 1 that the settings give, as last asked (Rights asks
    // it when the last answer is older than kRightsFresh). No question is put to the database.
    bool ModifyRefusedByDatabase() const;
    // How long an answer of the database about the login's rights is used: the window asks
    // for the rights several times as it loads, and a grant or a revoke reaches the next
    // window opened after this.
    static constexpr std::chrono::milliseconds kRightsFresh{2000};

  private:
    bool LoginMayModify();

    Settings settings_;
    std::shared_ptr<const InputCodes> codes_;
    std::shared_ptr<Presentation> presentation_;
    std::string databaseProblem_;
    // The database's last answer, and when it came; none while it could not be asked.
    std::optional<bool> mayModify_;
    std::chrono::steady_clock::time_point askedAt_;
};

}  // namespace kestrum
