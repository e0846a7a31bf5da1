// A list threaded through its members: the owner keeps the first member, each
// member its two neighbours. Joining and leaving cost the same however long
// the list is and never allocate, so destructors can leave such lists, and an
// owner that goes clears what it holds in time proportional to it.
#pragma once

namespace rk::policy {

template <class T>
struct IntrusiveLink {
  T* prev = nullptr;
  T* next = nullptr;
};

// `linkOf(item)` answers the item's IntrusiveLink<T> for this list.
template <class T, class LinkOf>
void intrusivePushFront(T*& head, T* item, LinkOf linkOf) noexcept {
  IntrusiveLink<T>& link = linkOf(item);
  link.prev = nullptr;
  link.next = head;
  if (head) linkOf(head).prev = item;
  head = item;
}

// Takes the item out; one that is not on the list (no neighbours and not the
// head) is left as it is.
template <class T, class LinkOf>
void intrusiveRemove(T*& head, T* item, LinkOf linkOf) noexcept {
  IntrusiveLink<T>& link = linkOf(item);
  if (link.prev)
    linkOf(link.prev).next = link.next;
  else if (head == item)
    head = link.next;
  else
    return;
  if (link.next) linkOf(link.next).prev = link.prev;
  link.prev = link.next = nullptr;
}

}  // namespace rk::policy
