/*
 * Compiles indexed nodes and edges into a RenderPlan. build() counts each node's unprocessed
 * sources, gives every source-less node a new buffer, and walks the nodes in topological order;
 * processNode() clears or processes a node's buffer, then hands it on in place, copies it or mixes
 * it into each target. After the walk, song sinks without targets become plan outputs. plan, pool,
 * dowries and log are working state that each build() resets, and log keeps a readable trace of
 * every decision.
 */
#include "media/RenderPlanBuilder.h"

// Linear search by key pointer; -1 when no node has it.
int RenderPlanBuilder::indexOf(const void *key) const
{
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (nodes[i].key == key)
            return int(i);
    return -1;
}

std::shared_ptr<AudioBuffer> RenderPlanBuilder::acquire()
{
    auto buffer = std::make_shared<AudioBuffer>();
    pool.append(buffer);
    // Buffers are numbered from 1 in order of creation.
    buffer->number = int32_t(pool.size());
    return buffer;
}

void RenderPlanBuilder::emitOp(RenderOpType type, QList<std::shared_ptr<AudioBuffer>> buffers, int node)
{
    auto op = std::make_shared<RenderOp>();
    op->type = type;
    op->buffers = std::move(buffers);
    // A node index of -1 gives an unnamed step, as used for CLEAR, COPY and MIX.
    if (node >= 0) {
        op->names.append(nodes[node].name);
        // A node without an AudioNode keeps its place in the trace but renders nothing.
        if (nodes[node].audioNode)
            op->nodes.append(nodes[node].audioNode);
    }
    plan->addOperation(op);
    log.append(op->toString());
}

bool RenderPlanBuilder::hasSources(int n) const
{
    for (const Edge &e : edges)
        if (e.to == n)
            return true;
    return false;
}

bool RenderPlanBuilder::hasTargets(int n) const
{
    for (const Edge &e : edges)
        if (e.from == n)
            return true;
    return false;
}

// Runs after every source of `n` has run (topological order), so the node's buffer already
// holds the sum of its sources. The first target without a buffer runs in place on the node's
// buffer; every other target gets its own copy or has the node's output mixed into its buffer
// right away, before the in-place target can change the samples.
void RenderPlanBuilder::processNode(int n)
{
    Dowry &d = dowries[n];
    const QString &name = nodes[n].name;
    // Only source-less nodes get a buffer up front; others get one from a source, so a node
    // reached only through a cycle can end up here.
    if (!d.buffer) {
        log.append(QStringLiteral("Node '%1' had no buffer").arg(name));
        return;
    }
    // A node without sources starts from silence, while one with sources already holds what they
    // wrote.
    if (!hasSources(n))
        emitOp(RenderOpType::CLEAR, {d.buffer});
    emitOp(RenderOpType::PROCESS, {d.buffer}, n);

    if (!hasTargets(n)) {
        log.append(QStringLiteral("Node '%1' was terminal").arg(name));
        return;
    }
    bool handedOver = false;
    // Example: a node on B1 with targets T1 and T2, both empty, and T3 already on B4: T1 takes B1,
    // T2 gets a new B5 through COPY B1 INTO B5, and MIX B1 INTO B4 is emitted for T3.
    for (const Edge &e : edges) {
        if (e.from != n)
            continue;
        Dowry &td = dowries[e.to];
        if (!td.buffer && !handedOver) {
            td.buffer = d.buffer;
            handedOver = true;
        } else if (!td.buffer) {
            td.buffer = acquire();
            log.append(QStringLiteral("Buffer B%2 created for branching output node '%1'")
                           .arg(nodes[e.to].name)
                           .arg(td.buffer->number));
            emitOp(RenderOpType::COPY, {d.buffer, td.buffer});
        } else {
            emitOp(RenderOpType::MIX, {td.buffer, d.buffer});
        }
    }
}

std::shared_ptr<RenderPlan> RenderPlanBuilder::build()
{
    plan = std::make_shared<RenderPlan>();
    pool.clear();
    log.clear();
    // One empty Dowry per node, indexed like nodes.
    dowries = QList<Dowry>(nodes.size());
    log.append(QStringLiteral("Starting build"));

    const int count = int(nodes.size());
    // Counts edges, so two edges between the same pair count twice.
    QList<int> pending(count, 0); // sources not yet processed
    for (const Edge &e : edges)
        ++pending[e.to];

    QList<int> queue;
    QList<bool> queued(count, false);
    QList<bool> processed(count, false);
    // Nodes without sources seed the queue, in list order.
    for (int i = 0; i < count; ++i) {
        if (pending[i] != 0)
            continue;
        log.append(QStringLiteral("Queuing '%1' as initial").arg(nodes[i].name));
        dowries[i].buffer = acquire();
        log.append(QStringLiteral("Buffer B%2 created for node '%1'").arg(nodes[i].name).arg(dowries[i].buffer->number));
        queue.append(i);
        queued[i] = true;
    }

    qsizetype head = 0;
    while (true) {
        // The queue has run dry; any node never queued is taken in list order, and the walk ends
        // only when none is left.
        if (head == queue.size()) {
            // Only a cyclic graph leaves nodes behind; render them in list order all the same.
            int left = -1;
            for (int i = 0; i < count && left < 0; ++i)
                if (!queued[i])
                    left = i;
            if (left < 0)
                break;
            queue.append(left);
            queued[left] = true;
        }
        const int n = queue[head++];
        log.append(QString());
        log.append(QStringLiteral("Processing '%1'").arg(nodes[n].name));
        processNode(n);
        processed[n] = true;
        for (const Edge &e : edges) {
            if (e.from != n)
                continue;
            const int t = e.to;
            const QString &tn = nodes[t].name;
            const QString &nn = nodes[n].name;
            // One edge done; the target is queued when its last source has run.
            --pending[t];
            if (processed[t]) {
                log.append(QStringLiteral("'%2' ('%1's neighbour) already processed, skipping").arg(nn, tn));
            } else if (queued[t]) {
                log.append(QStringLiteral("'%2' ('%1's neighbour) already queued").arg(nn, tn));
            } else if (pending[t] > 0) {
                log.append(QStringLiteral("'%2' ('%1's neighbour) waits for its other sources").arg(nn, tn));
            } else {
                log.append(QStringLiteral("Queuing '%2' ('%1's neighbour)").arg(nn, tn));
                queue.append(t);
                queued[t] = true;
            }
        }
    }

    for (int i = 0; i < count; ++i) {
        const auto &a = nodes[i].audioNode;
        if (!a)
            continue;
        const ProcessorCharacter &c = a->character();
        // Only nodes that take input, give no output, are intrinsic to the song and feed nothing
        // count as plan outputs.
        if (!(c.takesAudioInput && !c.givesAudioOutput && c.intrinsicToSong) || hasTargets(i))
            continue;
        if (dowries[i].buffer)
            plan->outputs.append(dowries[i].buffer);
        else
            log.append(QStringLiteral("No dowry for node '%1'").arg(nodes[i].name));
    }

    log.append(QStringLiteral("Build done"));
    // The buffers live on through the plan, so the pool's references are no longer needed.
    pool.clear();
    auto result = plan;
    // The builder gives up its plan, so the caller's pointer is the only one left from the
    // builder.
    plan.reset();
    return result;
}
