#include "platform/dataset/OrderTree.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {
constexpr int kCap = 64;  // entries per leaf, children per inner node
constexpr int kMergeBelow = kCap / 4;
constexpr int kShareReach = 3;  // leaves a full one may pass entries to, each way
// Entries a run stands for at most once the tree has nodes: those of one inner node over
// full leaves, which is all that a change in it builds.
constexpr std::uint32_t kRunSize = kCap * kCap;

// Moves count entries of a node (with their counts and children in an inner node) from
// position fromAt of one node to position toAt of another of its kind, or of itself.
template <class NodeT>
void MoveEntries(NodeT* to, int toAt, const NodeT* from, int fromAt, int count) {
    std::memmove(to->pre + toAt, from->pre + fromAt, count * sizeof to->pre[0]);
    std::memmove(to->row + toAt, from->row + fromAt, count * sizeof to->row[0]);
    if constexpr (requires { to->child; }) {
        std::memmove(to->cnt + toAt, from->cnt + fromAt, count * sizeof to->cnt[0]);
        std::memmove(to->child + toAt, from->child + fromAt, count * sizeof to->child[0]);
    }
}

// Makes room for one entry at position at of a node that is not full.
template <class NodeT>
void OpenGap(NodeT* node, int at) {
    MoveEntries(node, at + 1, node, at, node->n - at);
    ++node->n;
}

// Removes the entry at position at of a node.
template <class NodeT>
void CloseGap(NodeT* node, int at) {
    MoveEntries(node, at, node, at + 1, node->n - at - 1);
    --node->n;
}

// Splits a full node at split for an entry bound for its position at, and answers the new
// node. target and pos become where the entry goes: the new node past the split, and
// always when the split left the old node full.
template <class NodeT>
NodeT* SplitFor(NodeT* node, int at, int split, NodeT*& target, int& pos) {
    auto* right = new NodeT;
    const int moved = kCap - split;
    MoveEntries(right, 0, node, split, moved);
    right->n = static_cast<std::uint16_t>(moved);
    node->n = static_cast<std::uint16_t>(split);
    target = node;
    pos = at;
    if (at > split || split == kCap) {
        target = right;
        pos = at - split;
    }
    return right;
}

// The first of a sorted node's entries lo..hi-1 for which below(prefix, row) is false.
template <class NodeT, class Below>
int FirstNotBelow(const NodeT* node, int lo, int hi, const Below& below) {
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (below(node->pre[mid], node->row[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
}  // namespace

struct OrderTree::Node {
    bool leaf;
    bool run = false;
    std::uint16_t n = 0;  // entries of a leaf, children of an inner node; 0 in a run
    explicit Node(bool isLeaf) : leaf(isLeaf) {}
};

// The bottom row of the tree, leaves and runs, chained in order for stepping.
struct OrderTree::Chained : OrderTree::Node {
    using Node::Node;
    Chained* prev = nullptr;
    Chained* next = nullptr;
};

// The pattern's entries first..first+count-1, without storage.
struct OrderTree::Run : OrderTree::Chained {
    Run(std::uint32_t from, std::uint32_t n, std::uint64_t s) : Chained(false), first(from), count(n), step(s) {
        run = true;
    }
    std::uint32_t first;
    std::uint32_t count;
    std::uint64_t step;
    TreeEntry At(std::uint32_t i) const {
        const std::uint32_t k = first + i;
        return {(static_cast<std::uint64_t>(k) + 1) * step, k};
    }
};

struct OrderTree::Leaf : OrderTree::Chained {
    Leaf() : Chained(true) {}
    std::uint64_t pre[kCap];
    std::uint32_t row[kCap];
};

struct OrderTree::Inner : OrderTree::Node {
    Inner() : Node(false) {}
    std::uint64_t pre[kCap];  // first entry of each child
    std::uint32_t row[kCap];
    std::uint32_t cnt[kCap];  // entries below each child
    Node* child[kCap];
};

OrderTree::OrderTree(const RowOrder* order) : order_(order) {}

OrderTree::~OrderTree() { FreeNode(root_); }

void OrderTree::FreeNode(Node* n) {
    if (!n) return;
    if (n->leaf) {
        delete static_cast<Leaf*>(n);
        return;
    }
    if (n->run) {
        delete static_cast<Run*>(n);
        return;
    }
    auto* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->n; ++i) FreeNode(in->child[i]);
    delete in;
}

void OrderTree::Clear() {
    FreeNode(root_);
    root_ = nullptr;
    size_ = 0;
    ++version_;
}

int OrderTree::CompareEntries(std::uint64_t pa, std::uint32_t ra, std::uint64_t pb, std::uint32_t rb) const {
    if (pa != pb) return pa < pb ? -1 : 1;
    if (ra == rb) return 0;
    return order_->CompareRows(ra, rb);
}

int OrderTree::CompareProbe(const KeyProbe& key, std::uint64_t prefix, std::uint32_t row) {
    if (prefix < key.lo) return 1;
    if (prefix > key.hi) return -1;
    return key.CompareEntry({prefix, row});
}

std::uint32_t OrderTree::CountOf(const Node* n) {
    if (n->leaf) return n->n;
    if (n->run) return static_cast<const Run*>(n)->count;
    const auto* in = static_cast<const Inner*>(n);
    std::uint32_t sum = 0;
    for (int i = 0; i < in->n; ++i) sum += in->cnt[i];
    return sum;
}

TreeEntry OrderTree::FirstOf(const Node* n) {
    if (n->leaf) {
        const auto* lf = static_cast<const Leaf*>(n);
        return {lf->pre[0], lf->row[0]};
    }
    if (n->run) return static_cast<const Run*>(n)->At(0);
    const auto* in = static_cast<const Inner*>(n);
    return {in->pre[0], in->row[0]};
}

int OrderTree::ChildFor(const Inner* in, TreeEntry e) const {
    // Appending is the common change: try the last child first.
    const int last = in->n - 1;
    if (CompareEntries(in->pre[last], in->row[last], e.prefix, e.row) <= 0) return last;
    // Upper bound over the first entries, minus one.
    const int lo = FirstNotBelow(in, 0, last, [&](std::uint64_t pre, std::uint32_t row) {
        return CompareEntries(pre, row, e.prefix, e.row) <= 0;
    });
    return lo > 0 ? lo - 1 : 0;
}

int OrderTree::LeafLowerBound(const Leaf* lf, TreeEntry e) const {
    // Past the last entry, as every append is.
    if (CompareEntries(lf->pre[lf->n - 1], lf->row[lf->n - 1], e.prefix, e.row) < 0) return lf->n;
    return FirstNotBelow(lf, 0, lf->n - 1, [&](std::uint64_t pre, std::uint32_t row) {
        return CompareEntries(pre, row, e.prefix, e.row) < 0;
    });
}

template <class Below>
std::uint32_t OrderTree::RunBound(const Run* run, const Below& below) {
    std::uint32_t lo = 0, hi = run->count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const TreeEntry e = run->At(mid);
        if (below(e.prefix, e.row))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

OrderTree::Leaf* OrderTree::PathTo(TreeEntry e, PathStep (&path)[kMaxDepth], int& depth) {
    depth = 0;
    Node** link = &root_;
    PrefetchNode(*link);
    while (!(*link)->leaf) {
        // The runs on the way take nodes; the rest of the tree keeps standing for its pattern.
        if ((*link)->run) *link = Expand(static_cast<Run*>(*link));
        auto* in = static_cast<Inner*>(*link);
        const int i = ChildFor(in, e);
        path[depth++] = {in, i};
        link = &in->child[i];
        PrefetchNode(*link);
    }
    return static_cast<Leaf*>(*link);
}

OrderTree::Node* OrderTree::Expand(Run* run) {
    ++version_;  // iterators into the run would outlive it
    const std::uint32_t part = run->count > kRunSize ? kRunSize : kCap;
    std::vector<Node*> level;
    level.reserve((run->count + part - 1) / part);
    Chained* prev = run->prev;
    for (std::uint32_t at = 0; at < run->count; at += part) {
        const std::uint32_t n = std::min(part, run->count - at);
        Chained* made = nullptr;
        if (part == kCap) {
            auto* lf = new Leaf;
            for (std::uint32_t k = 0; k < n; ++k) {
                const TreeEntry e = run->At(at + k);
                lf->pre[k] = e.prefix;
                lf->row[k] = e.row;
            }
            lf->n = static_cast<std::uint16_t>(n);
            made = lf;
        } else {
            made = new Run(run->first + at, n, run->step);
        }
        made->prev = prev;
        if (prev) prev->next = made;
        prev = made;
        level.push_back(made);
    }
    prev->next = run->next;
    if (run->next) run->next->prev = prev;
    delete run;
    if (part == kCap && level.size() == 1) {
        // A run stands where an inner node would: one leaf still has its own.
        auto* in = new Inner;
        in->n = 0;
        Inner* unused = nullptr;
        InsertIntoInner(in, 0, level[0], unused);
        return in;
    }
    return BuildUpper(std::move(level));
}

void OrderTree::ExpandAll(Node*& link) {
    if (link->leaf) return;
    if (link->run) link = Expand(static_cast<Run*>(link));
    auto* in = static_cast<Inner*>(link);
    for (int i = 0; i < in->n; ++i) ExpandAll(in->child[i]);
}

void OrderTree::InsertIntoInner(Inner* in, int at, Node* child, Inner*& spill) {
    const TreeEntry first = FirstOf(child);
    const std::uint32_t count = CountOf(child);
    spill = nullptr;
    Inner* target = in;
    int pos = at;
    if (in->n == kCap) {
        // Appending at the end leaves the full node as it is (sequential inserts fill nodes).
        const int split = at == kCap ? kCap : kCap / 2;
        spill = SplitFor(in, at, split, target, pos);
    }
    OpenGap(target, pos);
    target->pre[pos] = first.prefix;
    target->row[pos] = first.row;
    target->cnt[pos] = count;
    target->child[pos] = child;
}

bool OrderTree::InsertChecked(TreeEntry e, const NeighbourCheck* check) {
    if (root_ && root_->run) {
        auto* whole = static_cast<Run*>(root_);
        const TreeEntry next = whole->At(whole->count);
        if (!check && e.row == next.row && e.prefix == next.prefix) {
            ++version_;
            ++whole->count;
            ++size_;
            return true;
        }
        if (size_ == 0) Clear();
    }
    if (!root_) {
        ++version_;
        auto* lf = new Leaf;
        lf->pre[0] = e.prefix;
        lf->row[0] = e.row;
        lf->n = 1;
        root_ = lf;
        size_ = 1;
        return true;
    }
    PathStep path[kMaxDepth];
    int depth = 0;
    Leaf* lf = PathTo(e, path, depth);
    const int pos = LeafLowerBound(lf, e);
    if (check) {
        Iter before{lf, pos};
        Prev(before);
        if (before.Valid() && check->Clashes(Get(before))) return false;
        const Iter after = pos < lf->n ? Iter{lf, pos} : Iter{lf->next, 0};
        if (after.Valid() && check->Clashes(Get(after))) return false;
    }
    // A full leaf hands entries to a neighbour with room before it splits: inserts in
    // random order would otherwise leave leaves a third empty.
    if (lf->n == kCap && depth > 0 && ShareWithNeighbour(path[depth - 1].node, path[depth - 1].idx)) {
        ++version_;
        return InsertChecked(e, nullptr);  // the neighbours checked above are still the neighbours
    }
    ++version_;
    for (int level = 0; level < depth; ++level) ++path[level].node->cnt[path[level].idx];
    Leaf* target = lf;
    int at = pos;
    Node* spill = nullptr;
    if (lf->n == kCap) {
        // Inserts at either end of a full leaf start a new leaf and leave this one full.
        const int split = pos == kCap ? kCap : (pos == 0 ? 0 : kCap / 2);
        Leaf* right = SplitFor(lf, pos, split, target, at);
        right->next = lf->next;
        right->prev = lf;
        if (lf->next) lf->next->prev = right;
        lf->next = right;
        spill = right;
    }
    OpenGap(target, at);
    target->pre[at] = e.prefix;
    target->row[at] = e.row;
    ++size_;

    Node* child = lf;
    for (int level = depth - 1; level >= 0; --level) {
        Inner* in = path[level].node;
        const int i = path[level].idx;
        const TreeEntry first = FirstOf(child);
        in->pre[i] = first.prefix;
        in->row[i] = first.row;
        if (spill) {
            in->cnt[i] = CountOf(child);
            Inner* innerSpill = nullptr;
            InsertIntoInner(in, i + 1, spill, innerSpill);
            spill = innerSpill;
        } else if (i != 0) {
            return true;  // neither a split nor a new first entry travels further up
        }
        child = in;
    }
    if (spill) {
        auto* top = new Inner;
        top->n = 0;
        Inner* unused = nullptr;
        InsertIntoInner(top, 0, root_, unused);
        InsertIntoInner(top, 1, spill, unused);
        root_ = top;
    }
    return true;
}

void OrderTree::MoveTail(Inner* parent, int j, int m) {
    auto* a = static_cast<Leaf*>(parent->child[j]);
    auto* b = static_cast<Leaf*>(parent->child[j + 1]);
    MoveEntries(b, m, b, 0, b->n);
    MoveEntries(b, 0, a, a->n - m, m);
    b->n = static_cast<std::uint16_t>(b->n + m);
    a->n = static_cast<std::uint16_t>(a->n - m);
    parent->pre[j + 1] = b->pre[0];
    parent->row[j + 1] = b->row[0];
    parent->cnt[j] -= m;
    parent->cnt[j + 1] += m;
}

void OrderTree::MoveHead(Inner* parent, int j, int m) {
    auto* a = static_cast<Leaf*>(parent->child[j - 1]);
    auto* b = static_cast<Leaf*>(parent->child[j]);
    MoveEntries(a, a->n, b, 0, m);
    MoveEntries(b, 0, b, m, b->n - m);
    a->n = static_cast<std::uint16_t>(a->n + m);
    b->n = static_cast<std::uint16_t>(b->n - m);
    parent->pre[j] = b->pre[0];
    parent->row[j] = b->row[0];
    parent->cnt[j - 1] += m;
    parent->cnt[j] -= m;
}

bool OrderTree::ShareWithNeighbour(Inner* parent, int i) {
    // The nearest leaf with room under the same parent, a few steps either way; the full
    // ones between pass entries along.
    for (int d = 1; d <= kShareReach; ++d) {
        if (i + d < parent->n && parent->child[i + d]->n <= kCap - 2) {
            const int m = (kCap - parent->child[i + d]->n) / 2;
            for (int j = i + d - 1; j >= i; --j) MoveTail(parent, j, m);
            return true;
        }
        if (i - d >= 0 && parent->child[i - d]->n <= kCap - 2) {
            const int m = (kCap - parent->child[i - d]->n) / 2;
            for (int j = i - d + 1; j <= i; ++j) MoveHead(parent, j, m);
            return true;
        }
    }
    return false;
}

bool OrderTree::Erase(TreeEntry e) {
    std::uint32_t rank = 0;
    if (!root_ || (root_->run && !Find(e, rank))) return false;
    PathStep path[kMaxDepth];
    int depth = 0;
    Leaf* lf = PathTo(e, path, depth);
    const int pos = LeafLowerBound(lf, e);
    if (pos >= lf->n || lf->row[pos] != e.row || lf->pre[pos] != e.prefix) return false;
    ++version_;
    for (int level = 0; level < depth; ++level) --path[level].node->cnt[path[level].idx];
    CloseGap(lf, pos);
    --size_;

    Node* child = lf;
    for (int level = depth - 1; level >= 0; --level) {
        Inner* in = path[level].node;
        const int i = path[level].idx;
        if (child->n == 0) {
            if (child->leaf) {
                auto* dead = static_cast<Leaf*>(child);
                if (dead->prev) dead->prev->next = dead->next;
                if (dead->next) dead->next->prev = dead->prev;
                delete dead;
            } else {
                delete static_cast<Inner*>(child);
            }
            CloseGap(in, i);
            child = in;
            continue;
        }
        const TreeEntry first = FirstOf(child);
        in->pre[i] = first.prefix;
        in->row[i] = first.row;
        // Merge a thin node into a neighbour when both fit in one.
        if (child->n < kMergeBelow && in->n > 1) {
            const int left = i > 0 ? i - 1 : i;
            Node* a = in->child[left];
            Node* b = in->child[left + 1];
            if (!a->run && !b->run && a->n + b->n <= kCap) {
                if (a->leaf) {
                    auto* la = static_cast<Leaf*>(a);
                    auto* lb = static_cast<Leaf*>(b);
                    MoveEntries(la, la->n, lb, 0, lb->n);
                    la->n = static_cast<std::uint16_t>(la->n + lb->n);
                    la->next = lb->next;
                    if (lb->next) lb->next->prev = la;
                    delete lb;
                } else {
                    auto* ia = static_cast<Inner*>(a);
                    auto* ib = static_cast<Inner*>(b);
                    MoveEntries(ia, ia->n, ib, 0, ib->n);
                    ia->n = static_cast<std::uint16_t>(ia->n + ib->n);
                    delete ib;
                }
                in->cnt[left] += in->cnt[left + 1];
                CloseGap(in, left + 1);
            }
        }
        child = in;
    }
    if (root_->n == 0) {
        FreeNode(root_);
        root_ = nullptr;
    }
    while (root_ && !root_->leaf && !root_->run && root_->n == 1) {
        auto* top = static_cast<Inner*>(root_);
        root_ = top->child[0];
        delete top;
    }
    return true;
}

void OrderTree::Build(const std::vector<TreeEntry>& sorted) {
    Build(static_cast<std::uint32_t>(sorted.size()),
          [&](std::uint32_t first, std::uint32_t n, std::uint64_t* pre, std::uint32_t* row) {
              for (std::uint32_t k = 0; k < n; ++k) {
                  pre[k] = sorted[first + k].prefix;
                  row[k] = sorted[first + k].row;
              }
          });
}

void OrderTree::Build(std::uint32_t count, const LeafFill& fill) {
    Clear();
    if (count == 0) return;
    std::vector<Node*> level;
    level.reserve((count + kCap - 1) / kCap);
    Chained* prev = nullptr;
    for (std::uint32_t at = 0; at < count; at += kCap) {
        auto* lf = new Leaf;
        const std::uint32_t n = std::min<std::uint32_t>(kCap, count - at);
        try {
            fill(at, n, lf->pre, lf->row);
        } catch (...) {
            delete lf;
            for (Node* done : level) delete static_cast<Leaf*>(done);
            throw;
        }
        level.push_back(lf);
        lf->n = static_cast<std::uint16_t>(n);
        lf->prev = prev;
        if (prev) prev->next = lf;
        prev = lf;
    }
    root_ = BuildUpper(std::move(level));
    size_ = count;
}

OrderTree::Node* OrderTree::BuildUpper(std::vector<Node*> level) {
    while (level.size() > 1) {
        std::vector<Node*> up;
        for (std::size_t at = 0; at < level.size(); at += kCap) {
            auto* in = new Inner;
            const std::size_t n = std::min<std::size_t>(kCap, level.size() - at);
            for (std::size_t k = 0; k < n; ++k) {
                const TreeEntry first = FirstOf(level[at + k]);
                in->pre[k] = first.prefix;
                in->row[k] = first.row;
                in->cnt[k] = CountOf(level[at + k]);
                in->child[k] = level[at + k];
            }
            in->n = static_cast<std::uint16_t>(n);
            up.push_back(in);
        }
        level.swap(up);
    }
    return level[0];
}

void OrderTree::BuildPattern(std::uint32_t count, std::uint64_t step) {
    Clear();
    root_ = new Run(0, count, step);
    size_ = count;
}

void OrderTree::RefreshFirsts(Node* n) {
    if (n->leaf) return;
    auto* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->n; ++i) {
        RefreshFirsts(in->child[i]);
        const TreeEntry first = FirstOf(in->child[i]);
        in->pre[i] = first.prefix;
        in->row[i] = first.row;
    }
}

void OrderTree::RefreshPrefixes(const std::function<std::uint64_t(std::uint32_t)>& prefixOf) {
    if (size_ == 0) Clear();  // nor does an empty tree stand for the pattern any more
    if (!root_) return;
    ExpandAll(root_);
    ++version_;
    Node* n = root_;
    while (!n->leaf) n = static_cast<Inner*>(n)->child[0];
    for (auto* lf = static_cast<Leaf*>(n); lf; lf = static_cast<Leaf*>(lf->next))
        for (int k = 0; k < lf->n; ++k) lf->pre[k] = prefixOf(lf->row[k]);
    RefreshFirsts(root_);
}

bool OrderTree::Find(TreeEntry e, std::uint32_t& rank) const {
    if (!root_) return false;
    std::uint32_t before = 0;
    const Node* node = root_;
    while (!node->leaf) {
        if (node->run) {
            const auto* run = static_cast<const Run*>(node);
            // Its entries are the pattern's: the row gives the place.
            const std::uint32_t i = e.row - run->first;
            if (e.row < run->first || i >= run->count || run->At(i).prefix != e.prefix) return false;
            rank = before + i;
            return true;
        }
        const auto* in = static_cast<const Inner*>(node);
        const int i = ChildFor(in, e);
        for (int k = 0; k < i; ++k) before += in->cnt[k];
        node = in->child[i];
    }
    const auto* lf = static_cast<const Leaf*>(node);
    const int pos = LeafLowerBound(lf, e);
    if (pos >= lf->n || lf->row[pos] != e.row) return false;
    rank = before + pos;
    return true;
}

TreeEntry OrderTree::At(std::uint32_t k) const {
    const Iter it = IterAt(k);
    if (!it.Valid()) throw std::out_of_range("OrderTree.At: позиция вне дерева");
    return Get(it);
}

OrderTree::Iter OrderTree::IterAt(std::uint32_t k) const {
    if (k >= size_) return {};
    const Node* node = root_;
    while (!node->leaf) {
        if (node->run) return {node, k};
        const auto* in = static_cast<const Inner*>(node);
        int i = 0;
        while (k >= in->cnt[i]) {
            k -= in->cnt[i];
            ++i;
        }
        node = in->child[i];
    }
    return {node, k};
}

TreeEntry OrderTree::Get(Iter it) {
    if (it.node->run) return static_cast<const Run*>(it.node)->At(static_cast<std::uint32_t>(it.idx));
    const auto* lf = static_cast<const Leaf*>(it.node);
    return {lf->pre[it.idx], lf->row[it.idx]};
}

void OrderTree::Next(Iter& it) {
    const auto* at = static_cast<const Chained*>(it.node);
    if (++it.idx >= CountOf(at)) {
        it.node = at->next;
        it.idx = 0;
    }
}

void OrderTree::Prev(Iter& it) {
    if (--it.idx < 0) {
        const Chained* before = static_cast<const Chained*>(it.node)->prev;
        it.node = before;
        it.idx = before ? static_cast<std::int64_t>(CountOf(before)) - 1 : 0;
    }
}

std::uint32_t OrderTree::LowerBound(const KeyProbe& key) const {
    std::uint32_t rank = 0;
    LowerBoundIter(key, rank);
    return rank;
}

void OrderTree::PrefetchNode(const Node* n) {
    // Without reading the node, which would wait for the first line before asking for the
    // rest: the header and the prefixes of either kind lie within the first bytes (a run is
    // shorter, and the lines past it are asked for in vain, which costs nothing).
    constexpr std::uintptr_t kLine = 64;
    constexpr std::uintptr_t kBytes = sizeof(Chained) + kCap * sizeof(std::uint64_t);
    const auto at = reinterpret_cast<std::uintptr_t>(n);
    for (std::uintptr_t line = at & ~(kLine - 1); line < at + kBytes; line += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

template <class Below>
OrderTree::Iter OrderTree::Descend(const Below& below, std::uint32_t& rank) const {
    rank = 0;
    if (!root_) return {};
    const Node* node = root_;
    PrefetchNode(node);
    while (!node->leaf) {
        if (node->run) {
            const auto* run = static_cast<const Run*>(node);
            const std::uint32_t lo = RunBound(run, below);
            rank += lo;
            if (lo < run->count) return {run, lo};
            return {run->next, 0};
        }
        const auto* in = static_cast<const Inner*>(node);
        // Last child whose first entry sorts below.
        const int lo = FirstNotBelow(in, 0, in->n, below);
        const int i = lo > 0 ? lo - 1 : 0;
        node = in->child[i];
        PrefetchNode(node);
        for (int k = 0; k < i; ++k) rank += in->cnt[k];
    }
    const auto* lf = static_cast<const Leaf*>(node);
    const int lo = FirstNotBelow(lf, 0, lf->n, below);
    rank += lo;
    if (lo < lf->n) return {lf, lo};
    return {lf->next, 0};
}

OrderTree::Iter OrderTree::LowerBoundIter(const KeyProbe& key, std::uint32_t& rank) const {
    return Descend([&key](std::uint64_t pre, std::uint32_t row) { return CompareProbe(key, pre, row) > 0; }, rank);
}

std::uint32_t OrderTree::UpperBound(const KeyProbe& key) const {
    std::uint32_t rank = 0;
    Descend([&key](std::uint64_t pre, std::uint32_t row) { return CompareProbe(key, pre, row) >= 0; }, rank);
    return rank;
}

void OrderTree::ForEach(const std::function<void(TreeEntry)>& f) const {
    if (!root_) return;
    const Node* n = root_;
    while (!n->leaf && !n->run) n = static_cast<const Inner*>(n)->child[0];
    for (auto* at = static_cast<const Chained*>(n); at; at = at->next) {
        if (at->run) {
            const auto* run = static_cast<const Run*>(at);
            for (std::uint32_t k = 0; k < run->count; ++k) f(run->At(k));
        } else {
            const auto* lf = static_cast<const Leaf*>(at);
            for (int k = 0; k < lf->n; ++k) f({lf->pre[k], lf->row[k]});
        }
    }
}
