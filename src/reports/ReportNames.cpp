/*
 * Looks up guard, site and post names in the master tables, which are opened read-only once per
 * TReportNames. Each answer is cached by key, misses included, so each key reads a table at most
 * once.
 */
#include "reports/ReportNames.h"

#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Zstrrtns.h"

namespace {

// Opens the table when its file exists; a missing master leaves the names blank, not the report.
std::unique_ptr<TtbTable> OpenIfThere(const QString &dir, const char *name) {
  auto t = std::make_unique<TtbTable>();
  t->ReadOnly = true;
  t->SetDatabaseName(dir);
  t->SetTableName(name);
  // A missing table is never opened; every lookup then takes its fallback.
  if (!TbTableExists(t->FileName()))
    return nullptr;
  t->Open();
  return t;
}

}  // namespace

TReportNames::TReportNames(const QString &qelDir) : FQelDir(IncludeTrailingPathDelimiter(qelDir)) {
  RegisterTableCatalog();
  FEmp = OpenIfThere(FQelDir, "EmployeeMaster");
  FSite = OpenIfThere(FQelDir, "SiteMaster");
  FPost = OpenIfThere(FQelDir, "PostMaster");
}

TReportNames::~TReportNames() = default;

TReportGuardName TReportNames::Guard(qint32 empId) {
  const auto it = FGuards.constFind(empId);
  if (it != FGuards.constEnd())
    return *it;
  TReportGuardName n;
  if (FEmp && FEmp->FindKey({empId})) {
    n.First = FEmp->FieldByName("FirstName").AsString().trimmed();
    n.Last = FEmp->FieldByName("LastName").AsString().trimmed();
  }
  // Misses are cached too, so an unknown guard is searched only once.
  FGuards.insert(empId, n);
  return n;
}

QString TReportNames::GuardLabel(qint32 empId) {
  const auto it = FLabels.constFind(empId);
  if (it != FLabels.constEnd())
    return *it;
  const TReportGuardName n = Guard(empId);
  // When both names are empty the label is empty rather than ", ".
  const QString label = n.Last.isEmpty() && n.First.isEmpty() ? QString() : n.Last + ", " + n.First;
  FLabels.insert(empId, label);
  return label;
}

QString TReportNames::Site(qint32 sitId) {
  const auto it = FSites.constFind(sitId);
  if (it != FSites.constEnd())
    return *it;
  QString name = QString("Site %1").arg(sitId);
  // A found record's Name replaces the fallback even when it is blank.
  if (FSite && FSite->FindKey({sitId}))
    name = FSite->FieldByName("Name").AsString().trimmed();
  FSites.insert(sitId, name);
  return name;
}

QString TReportNames::Post(qint32 sitId, qint32 postNo) {
  // Site and post are packed into one key: site 3, post 2 gives 3*65536+2 = 196610.
  const qint64 key = qint64(sitId) * 65536 + postNo;
  const auto it = FPosts.constFind(key);
  if (it != FPosts.constEnd())
    return *it;
  QString name = QString("Post %1").arg(postNo);
  if (FPost && FPost->FindKey({sitId, postNo}))
    name = FPost->FieldByName("Name").AsString().trimmed();
  FPosts.insert(key, name);
  return name;
}
