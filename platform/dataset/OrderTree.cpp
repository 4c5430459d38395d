#include "platform/dataset/OrderTree.h"

#include <cstring>
#include <stdexcept>

namespace {
constexpr int kCap = 64;  // entries per leaf, children per inner node
constexpr int kMergeBelow = kCap / 4;
constexpr int kShareReach = 3;  // leaves a full one may pass entries to, each way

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
    bool pattern = false;
    std::uint16_t n = 0;
    explicit Node(bool isLeaf) : leaf(isLeaf) {}
};

struct OrderTree::Pattern : OrderTree::Node {
    Pattern(std::uint32_t count, std::uint64_t s) : Node(false), size(count), step(s) { pattern = true; }
    std::uint32_t size;
    std::uint64_t step;
    TreeEntry At(std::uint32_t k) const { return {(static_cast<std::uint64_t>(k) + 1) * step, k}; }
};

struct OrderTree::Leaf : OrderTree::Node {
    Leaf() : Node(true) {}
    std::uint64_t pre[kCap];
    std::uint32_t row[kCap];
    Leaf* prev = nullptr;
    Leaf* next = nullptr;
};

struct OrderTree::Inner : OrderTree::Node {
    Inner() : Node(false) {}
    std::uint64_t pre[kCap];  // first entry of each child
    std::uint32_t row[kCap];
    std::uint32_t cnt[kCap];  // entries below each child
    Node* child[kCap];
};

OrderTree::OrderTree(const RowOrder* order) : order_(order) {}

OrderTree::~OrderTree() {
    FreeNode(root_);
    delete pattern_;
}

void OrderTree::FreeNode(Node* n) {
    if (!n) return;
    if (n->leaf) {
        delete static_cast<Leaf*>(n);
        return;
    }
    auto* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->n; ++i) FreeNode(in->child[i]);
    delete in;
}

void OrderTree::Clear() {
    FreeNode(root_);
    root_ = nullptr;
    delete pattern_;
    pattern_ = nullptr;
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
    return key.CompareRow(row);
}

std::uint32_t OrderTree::CountOf(const Node* n) {
    if (n->leaf) return n->n;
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

OrderTree::Leaf* OrderTree::PathTo(TreeEntry e, PathStep (&path)[kMaxDepth], int& depth) {
    depth = 0;
    Node* node = root_;
    while (!node->leaf) {
        auto* in = static_cast<Inner*>(node);
        const int i = ChildFor(in, e);
        path[depth++] = {in, i};
        node = in->child[i];
    }
    return static_cast<Leaf*>(node);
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
    if (pattern_) {
        const std::uint32_t k = pattern_->size;
        if (!check && e.row == k && e.prefix == pattern_->At(k).prefix) {
            ++version_;
            ++pattern_->size;
            ++size_;
            return true;
        }
        TakeNodes();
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
        const Leaf* before = pos > 0 ? lf : lf->prev;
        const int b = pos > 0 ? pos - 1 : (before ? before->n - 1 : 0);
        if (before && check->Clashes({before->pre[b], before->row[b]})) return false;
        const Leaf* after = pos < lf->n ? lf : lf->next;
        const int a = pos < lf->n ? pos : 0;
        if (after && check->Clashes({after->pre[a], after->row[a]})) return false;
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
    if (pattern_) {
        std::uint32_t rank = 0;
        if (!Find(e, rank)) return false;
        TakeNodes();
    }
    if (!root_) return false;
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
            if (a->n + b->n <= kCap) {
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
    while (root_ && !root_->leaf && root_->n == 1) {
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
    Leaf* prev = nullptr;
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
    root_ = level[0];
    size_ = count;
}

void OrderTree::BuildPattern(std::uint32_t count, std::uint64_t step) {
    Clear();
    pattern_ = new Pattern(count, step);
    size_ = count;
}

void OrderTree::TakeNodes() {
    const Pattern p = *pattern_;
    Build(p.size, [&p](std::uint32_t first, std::uint32_t n, std::uint64_t* pre, std::uint32_t* rows) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const TreeEntry e = p.At(first + k);
            pre[k] = e.prefix;
            rows[k] = e.row;
        }
    });
}

template <class Below>
std::uint32_t OrderTree::PatternBound(const Below& below) const {
    std::uint32_t lo = 0, hi = pattern_->size;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (below(pattern_->At(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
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
    if (pattern_) TakeNodes();
    if (!root_) return;
    ++version_;
    Node* n = root_;
    while (!n->leaf) n = static_cast<Inner*>(n)->child[0];
    for (auto* lf = static_cast<Leaf*>(n); lf; lf = lf->next)
        for (int k = 0; k < lf->n; ++k) lf->pre[k] = prefixOf(lf->row[k]);
    RefreshFirsts(root_);
}

bool OrderTree::Find(TreeEntry e, std::uint32_t& rank) const {
    if (pattern_) {
        if (e.row >= pattern_->size || pattern_->At(e.row).prefix != e.prefix) return false;
        rank = e.row;
        return true;
    }
    if (!root_) return false;
    std::uint32_t before = 0;
    const Node* node = root_;
    while (!node->leaf) {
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
    if (pattern_) return {pattern_, k};
    const Node* node = root_;
    while (!node->leaf) {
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
    if (it.node->pattern) return static_cast<const Pattern*>(it.node)->At(static_cast<std::uint32_t>(it.idx));
    const auto* lf = static_cast<const Leaf*>(it.node);
    return {lf->pre[it.idx], lf->row[it.idx]};
}

void OrderTree::Next(Iter& it) {
    if (it.node->pattern) {
        if (++it.idx >= static_cast<const Pattern*>(it.node)->size) it.node = nullptr;
        return;
    }
    const auto* lf = static_cast<const Leaf*>(it.node);
    if (++it.idx >= lf->n) {
        it.node = lf->next;
        it.idx = 0;
    }
}

void OrderTree::Prev(Iter& it) {
    if (--it.idx < 0) {
        const Leaf* lf = it.node->pattern ? nullptr : static_cast<const Leaf*>(it.node)->prev;
        it.node = lf;
        it.idx = lf ? lf->n - 1 : 0;
    }
}

std::uint32_t OrderTree::LowerBound(const KeyProbe& key) const {
    std::uint32_t rank = 0;
    LowerBoundIter(key, rank);
    return rank;
}

template <class Below>
OrderTree::Iter OrderTree::Descend(const Below& below, std::uint32_t& rank) const {
    rank = 0;
    if (!root_) return {};
    const Node* node = root_;
    while (!node->leaf) {
        const auto* in = static_cast<const Inner*>(node);
        // Last child whose first entry sorts below.
        const int lo = FirstNotBelow(in, 0, in->n, below);
        const int i = lo > 0 ? lo - 1 : 0;
        for (int k = 0; k < i; ++k) rank += in->cnt[k];
        node = in->child[i];
    }
    const auto* lf = static_cast<const Leaf*>(node);
    const int lo = FirstNotBelow(lf, 0, lf->n, below);
    rank += lo;
    if (lo < lf->n) return {lf, lo};
    return {lf->next, 0};
}

OrderTree::Iter OrderTree::LowerBoundIter(const KeyProbe& key, std::uint32_t& rank) const {
    const auto below = [&key](std::uint64_t pre, std::uint32_t row) { return CompareProbe(key, pre, row) > 0; };
    if (pattern_) {
        rank = PatternBound([&below](TreeEntry e) { return below(e.prefix, e.row); });
        return IterAt(rank);
    }
    return Descend(below, rank);
}

std::uint32_t OrderTree::UpperBound(const KeyProbe& key) const {
    const auto below = [&key](std::uint64_t pre, std::uint32_t row) { return CompareProbe(key, pre, row) >= 0; };
    if (pattern_) return PatternBound([&below](TreeEntry e) { return below(e.prefix, e.row); });
    std::uint32_t rank = 0;
    Descend(below, rank);
    return rank;
}

void OrderTree::ForEach(const std::function<void(TreeEntry)>& f) const {
    if (pattern_) {
        for (std::uint32_t k = 0; k < pattern_->size; ++k) f(pattern_->At(k));
        return;
    }
    if (!root_) return;
    const Node* n = root_;
    while (!n->leaf) n = static_cast<const Inner*>(n)->child[0];
    for (auto* lf = static_cast<const Leaf*>(n); lf; lf = lf->next)
        for (int k = 0; k < lf->n; ++k) f({lf->pre[k], lf->row[k]});
}
