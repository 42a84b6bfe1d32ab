#pragma once
// The settings workspace without widgets: which tabs the company has and in
// what order, the tabs visited (built once, kept), the tabs holding unsaved
// changes and the question before leaving while one does.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace company_settings_page {

// The tab bodies by index.
enum class TabBody { Form, Users, Practitioners };

struct NavigationEntry {
  int index = 0;
  QString icon;  // "building", "sliders", "people", "chat", "modules", "medical"
  QString title;
  QString subtitle;
};

struct SectionHeader {
  QString kicker;
  QString heading;
  QString description;
};

inline constexpr const char* kLeaveQuestion = "Quitter sans enregistrer les modifications ?";

int tabCount(bool clinic);
// Navigation order: 0, 1, 2, 3 for a shop; 0, 4, 1, 2, 5, 3 for a clinic.
std::vector<NavigationEntry> navigation(bool clinic);
SectionHeader header(int index, bool clinic);
TabBody body(int index);
// The form section of a form tab.
std::string section(int index);

}  // namespace company_settings_page

class CompanySettingsPageState : public QObject {
  Q_OBJECT
 public:
  CompanySettingsPageState(BusinessApi api, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);

  const BusinessApi& api() const { return api_; }
  bool clinic() const { return clinic_; }
  QString companyName() const { return QString::fromStdString(api_.company().name); }
  int tabCount() const { return company_settings_page::tabCount(clinic_); }
  int current() const { return current_; }
  const std::set<int>& visited() const { return visited_; }
  const std::set<int>& dirty() const { return dirty_; }
  bool leaveConfirmed() const { return leaveConfirmed_; }

  void select(int index);
  // A form tab's report of its unsaved changes.
  void setDirty(int index, bool dirty);
  // Whether the page may be left without asking.
  bool mayLeave() const { return dirty_.empty() || leaveConfirmed_; }
  // Asks when needed; true when the page may close now.
  QCoro::Task<bool> confirmLeave();

 signals:
  void changed();

 private:
  BusinessApi api_;
  std::shared_ptr<ScreenHost> host_;
  bool clinic_ = false;
  int current_ = 0;
  std::set<int> visited_{0};
  std::set<int> dirty_;
  bool leaveConfirmed_ = false;
};
