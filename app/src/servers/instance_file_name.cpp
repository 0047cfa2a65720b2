/*
 * Puts the instance id before the last dot: "a.tar.gz" with "b" gives "a.tar-b.gz".
 */
#include "servers/instance_file_name.h"

namespace brimsel {

QString instanceFileName(const QString& name, const QString& instance) {
  if (instance == QLatin1String("default")) return name;
  const int dot = name.lastIndexOf('.');
  if (dot < 0) return name + "-" + instance;
  return name.left(dot) + "-" + instance + name.mid(dot);
}

}  // namespace brimsel
