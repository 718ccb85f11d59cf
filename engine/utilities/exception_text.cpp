#include "engine/utilities/exception_text.h"

#include "services/text/printable_text.h"

#include <OgreException.h>

std::string ExceptionDescription(const std::exception& error) {
  if (const auto* engine = dynamic_cast<const Ogre::Exception*>(&error)) return engine->getDescription();
  return error.what();
}

std::string ExceptionText(const std::exception& error) { return PrintableText(ExceptionDescription(error), 400); }
