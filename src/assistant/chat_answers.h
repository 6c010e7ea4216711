// Every answer text of the chat interpreter, in one place. "{}" are filled in order; "·" is
// U+00B7, "……" two U+2026, the brackets full-width. Lines of one answer are joined by "\n".
#pragma once

namespace keva::chat_answer {

inline constexpr char kHelp[] =
    "我可以做三件事：\n1. 查案件：说「查一下借贷纠纷的案子」；\n2. 记办案流水：说「给张三诉李四借贷案记一条电话沟通」；\n3. "
    "加待办：说「明天提醒我给张三案提交证据」。";

// Adding a to-do.
inline constexpr char kTaskNoCase[] =
    "没在对话里认出对应的在办案件。请带上案件名称再试，例如：明天提醒我给「张三诉李四民间借贷」提交证据。";
inline constexpr char kTaskNoDueDate[] =
    "要给《{}》加待办，还需要一个截止日期。可以说「今天」「明天」「后天」或「2026-11-10」。";  // case title
inline constexpr char kTaskNoContent[] = "要加到《{}》的待办内容不能为空。";                   // case title
// Case title, task title, due time shown.
inline constexpr char kTaskCreated[] = "已生成《{}》的候选待办：{}\n截止：{} · 到案卷待办里确认后才会进入提醒。";

// Recording an event.
inline constexpr char kEventNoCase[] =
    "没在对话里认出对应的在办案件。请带上案件名称再试，例如：给「张三诉李四民间借贷」记一条电话沟通。";
inline constexpr char kEventNoContent[] = "要记到《{}》的流水内容不能为空。";  // case title
// Case title, event title, type label, occurrence shown.
inline constexpr char kEventRecorded[] = "已记入《{}》的办案流水：{}\n事项类型：{} · 发生时间：{}";

// Listing open to-dos.
inline constexpr char kTasksNone[] = "当前没有未完成的待办或期限。";
inline constexpr char kTasksHeader[] = "当前有 {} 条未完成待办与期限：";  // count
inline constexpr char kTaskLine[] = "{}. {} · 截止 {}（{}）";            // position, title, due, case title
inline constexpr char kTasksMore[] = "……另有 {} 条未列出。";             // count not listed

// Querying cases.
inline constexpr char kCasesNone[] = "当前没有在办案件。";
inline constexpr char kCasesNoneFor[] = "没有找到与「{}」匹配的在办案件。";  // keyword
inline constexpr char kCasesHeader[] = "当前有 {} 件在办案件：";            // count
inline constexpr char kCasesHeaderFor[] = "与「{}」相关的在办案件 {} 件：";  // keyword, count
// Position, title, stage or 未填阶段, client or 未填委托人, open-task count.
inline constexpr char kCaseLine[] = "{}. {}（{} · {} · 未完成待办 {} 项）";
inline constexpr char kCasesMore[] = "……另有 {} 件未列出。";  // count not listed

inline constexpr char kNoStage[] = "未填阶段";
inline constexpr char kNoClient[] = "未填委托人";

}  // namespace keva::chat_answer
