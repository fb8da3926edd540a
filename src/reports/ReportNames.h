// The names the reports print: guards from EmployeeMaster, sites from SiteMaster, posts from
// PostMaster, each looked up once by key and kept for the report's run.
#pragma once

#include <QHash>
#include <QString>

#include <memory>

class TtbTable;

struct TReportGuardName {
  QString First, Last;
};

class TReportNames {
public:
  explicit TReportNames(const QString &qelDir);
  ~TReportNames();
  TReportNames(const TReportNames &) = delete;
  TReportNames &operator=(const TReportNames &) = delete;

  // Empty names for a guard not in EmployeeMaster.
  TReportGuardName Guard(qint32 empId);
  // "Last, First" (empty for a guard not in EmployeeMaster), the same shared text each time.
  QString GuardLabel(qint32 empId);
  // "Site N" / "Post N" for one not in the masters.
  QString Site(qint32 sitId);
  QString Post(qint32 sitId, qint32 postNo);

private:
  QString FQelDir;
  std::unique_ptr<TtbTable> FEmp, FSite, FPost;
  QHash<qint32, TReportGuardName> FGuards;
  QHash<qint32, QString> FSites, FLabels;
  QHash<qint64, QString> FPosts;
};
