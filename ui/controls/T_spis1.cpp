/*
 * Links, finds and unlinks nodes through their own pointers. The list stores neither its tail nor
 * its size, so Add, Find and Count walk the chain from first_, and each change of membership also
 * resets current_.
 */
#include "ui/controls/T_spis1.h"

T_spis* T_spis::Last(T_spis* node) {
    while (node && node->next_) node = node->next_;
    return node;
}

T_spis* T_spis_vlad::First() {
    current_ = first_;
    return current_;
}

void T_spis_vlad::Add(T_spis* node) {
    // Links show that a node is already listed, but a list's sole node has none, hence the extra
    // test against first_.
    if (!node || node->prior_ || node->next_ || node == first_) return;
    if (!first_) {
        first_ = node;
        current_ = node;
        return;
    }
    T_spis* last = T_spis::Last(first_);
    last->next_ = node;
    node->prior_ = last;
    current_ = nullptr;
}

T_spis* T_spis_vlad::Find(const T_spis* node) const {
    if (!node) return nullptr;
    for (T_spis* n = first_; n; n = n->next_)
        if (n == node) return n;
    return nullptr;
}

T_spis* T_spis_vlad::Remove(T_spis* node) {
    if (!node) node = current_;
    if (!Find(node)) return nullptr;
    if (node->prior_) node->prior_->next_ = node->next_;
    if (node->next_) node->next_->prior_ = node->prior_;
    if (first_ == node) first_ = node->next_;
    node->prior_ = nullptr;
    node->next_ = nullptr;
    current_ = first_;
    // The answer is the new first node; a list emptied by the removal still did remove.
    return first_;
}

// The list is emptied and each node unlinked before its delete, so a node's destructor that looks
// at the list finds it empty.
void T_spis_vlad::Clear() {
    T_spis* n = first_;
    first_ = nullptr;
    current_ = nullptr;
    while (n) {
        T_spis* next = n->next_;
        n->prior_ = nullptr;
        n->next_ = nullptr;
        delete n;
        n = next;
    }
}

int T_spis_vlad::Count() const {
    int count = 0;
    for (const T_spis* n = first_; n; n = n->next_) ++count;
    return count;
}
