/*
 * Exercises a linked list that owns its nodes and keeps a current one. Adding and removing move
 * the current node, and First() both returns the head and makes it current, so the order of calls
 * matters to the checks. Nodes that count their destruction show who owns them: the list while
 * they are linked, the caller once they are removed.
 */
#include "ui/controls/T_spis1.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A node that counts its destruction.
struct Node : T_spis {
    explicit Node(int* destroyed = nullptr) : destroyed_(destroyed) {}
    // Runs through a base pointer when the list deletes its nodes, so the counter needs the
    // virtual destructor.
    ~Node() override {
        if (destroyed_) ++*destroyed_;
    }
    int* destroyed_;
};

std::vector<T_spis*> Walk(T_spis_vlad& list) {
    std::vector<T_spis*> nodes;
    // Walking has a side effect: First() makes the head current, which is why Current() gives the
    // head after a walk.
    for (T_spis* n = list.First(); n; n = T_spis::Next(n)) nodes.push_back(n);
    return nodes;
}

TEST(T_spis_vlad, AddAppendsAndTheFirstBecomesCurrent) {
    T_spis_vlad list(7);
    EXPECT_EQ(list.Owner(), 7);
    EXPECT_EQ(list.First(), nullptr);
    auto* a = new Node;
    list.Add(a);
    EXPECT_EQ(list.Current(), a);  // the first node of an empty list is current
    auto* b = new Node;
    auto* c = new Node;
    list.Add(b);
    EXPECT_EQ(list.Current(), nullptr);  // otherwise the current becomes none
    list.Add(c);
    EXPECT_EQ(Walk(list), (std::vector<T_spis*>{a, b, c}));
    EXPECT_EQ(list.Current(), a);
    EXPECT_EQ(T_spis::Prior(c), b);
    EXPECT_EQ(T_spis::Last(a), c);
    EXPECT_EQ(T_spis::Next(nullptr), nullptr);
    EXPECT_EQ(T_spis::Prior(nullptr), nullptr);
    EXPECT_EQ(list.Find(b), b);
    EXPECT_EQ(list.Count(), 3);
}

TEST(T_spis_vlad, RemoveUnlinksWithoutDestroying) {
    // Declared before the list, because the node left in it still increments the counter when the
    // list is destroyed.
    int destroyed = 0;
    T_spis_vlad list;
    auto* a = new Node(&destroyed);
    auto* b = new Node(&destroyed);
    auto* c = new Node(&destroyed);
    list.Add(a);
    list.Add(b);
    list.Add(c);

    Node stranger;
    EXPECT_EQ(list.Remove(&stranger), nullptr);  // not in the list: nothing changes
    EXPECT_EQ(Walk(list), (std::vector<T_spis*>{a, b, c}));
    EXPECT_EQ(list.Find(&stranger), nullptr);

    EXPECT_EQ(list.Remove(b), a);  // answers the first, which becomes current
    EXPECT_EQ(list.Current(), a);
    EXPECT_EQ(Walk(list), (std::vector<T_spis*>{a, c}));
    // Removal clears the node's own link too, so it no longer leads into the list.
    EXPECT_EQ(T_spis::Next(b), nullptr);
    EXPECT_EQ(destroyed, 0);
    delete b;

    list.First();
    // Returns the new head, c, since the node removed was the old one.
    EXPECT_EQ(list.Remove(), c);  // the current one (a) by default
    EXPECT_EQ(Walk(list), (std::vector<T_spis*>{c}));
    delete a;
    // Only a and b were deleted by hand; c is still owned by the list.
    EXPECT_EQ(destroyed, 2);
}

TEST(T_spis_vlad, ClearAndTheDestructorDestroyTheNodes) {
    int destroyed = 0;
    {
        T_spis_vlad list;
        list.Add(new Node(&destroyed));
        list.Add(new Node(&destroyed));
        list.Clear();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(list.First(), nullptr);
        // A cleared list can be filled again; this node is left for the destructor, which brings
        // the count from 2 to 3.
        list.Add(new Node(&destroyed));
    }
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
