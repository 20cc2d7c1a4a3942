(function () {
  var search = document.getElementById('search');
  var field = document.getElementById('filter');
  var status = document.getElementById('filter-status');
  var rows = Array.prototype.slice.call(document.querySelectorAll('#messages tbody tr'));
  search.hidden = false;
  // A term matches the start of a message's number or any part of its text.
  function apply() {
    var terms = field.value.toLowerCase().split(/\s+/).filter(function (t) { return t; });
    var shown = 0;
    rows.forEach(function (row) {
      var number = row.getAttribute('data-number');
      var text = row.querySelector('.text').textContent.toLowerCase();
      var match = terms.every(function (t) {
        return number.lastIndexOf(t, 0) === 0 || text.indexOf(t) >= 0;
      });
      row.hidden = !match;
      if (match) shown += 1;
    });
    status.textContent = terms.length ? shown + ' of ' + rows.length + ' shown' : '';
  }
  field.addEventListener('input', apply);
  apply();
})();
