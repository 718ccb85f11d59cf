#include "services/log/log_once.h"

#include "services/log/log_line.h"

bool COnceLog::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_Full || m_Written.count(line) != 0) return false;
  if (m_Written.size() >= Limit) {
    m_Full = true;
    LogMessage(std::to_string(m_Written.size()) + " different failures logged; further ones are not.");
    return false;
  }
  m_Written.insert(line);
  LogMessage(line);
  return true;
}

bool COnceLog::Logged(const std::string& line) const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Written.count(line) != 0;
}
