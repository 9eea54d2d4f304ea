// The teaching window that is active at the moment: the aggregate activates the object it is given
// (set_active) and deactivates it again when another takes its place or the window closes
// (release_active). The position-teaching pages derive it and use Deactivate for their clean-up.
//
// Called on the GUI thread. Held by shared pointers; the aggregate keeps only a weak one.
#pragma once

#include <memory>

class CActiveObj : public std::enable_shared_from_this<CActiveObj> {
public:
  CActiveObj() = default;
  CActiveObj(const CActiveObj&) = delete;
  CActiveObj& operator=(const CActiveObj&) = delete;
  virtual ~CActiveObj() = default;

  virtual void Activate() {}
  virtual void Deactivate() {}
};
