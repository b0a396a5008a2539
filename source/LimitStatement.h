#pragma once

#include <QString>

// The preview's rewrite that asks the database for ten rows: unless the
// statement holds " TOP " in any letter case, every "SELECT " in any letter
// case becomes "SELECT TOP 10 ".
QString LimitStatement(const QString& statement);

// Whether the database understands "SELECT TOP n", judged from the product
// name its driver reports. Elsewhere the statement runs as typed and the
// connection is asked for at most ten rows instead.
bool UnderstandsTop(const QString& dbmsName);
